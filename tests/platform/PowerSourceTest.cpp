// The battery as registry properties, over fixture power-supply folders.
#include <gtest/gtest.h>

#include <map>

#include "platform/system/PowerSource.h"
#include "support/TempDir.h"

using namespace clarimond::platform;
using clarimond::test::TempDir;
using clarimond::test::writeText;

namespace {

// Writes each attribute as its own file under sysRoot/class/power_supply/<name>/, ending with a
// newline.
void supply(const Layout& layout, const std::string& name,
            const std::map<std::string, std::string>& files) {
    for (const auto& [file, value] : files)
        writeText(layout.sysRoot() + "/class/power_supply/" + name + "/" + file, value + "\n");
}

// An absent key yields nullopt, so a missing property never compares equal to zero or false.
std::optional<int64_t> integer(const PlistValue& props, const char* key) {
    const auto* v = props.get(key);
    return v ? v->asInteger() : std::nullopt;
}
std::optional<bool> flag(const PlistValue& props, const char* key) {
    const auto* v = props.get(key);
    return v ? v->asBool() : std::nullopt;
}

}  // namespace

TEST(PowerSource, FindsTheSystemBatteryOnly) {
    TempDir tmp;
    Layout layout = Layout::linux(tmp.path(), "alice");
    EXPECT_EQ(findBatteryService(layout), "") << "no power-supply class at all";

    supply(layout, "AC", {{"type", "Mains"}, {"online", "1"}});
    // A battery with scope Device and a slot with present 0 are both passed over.
    supply(layout, "hidpp_battery_0",
           {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "80"}});
    supply(layout, "BAT0", {{"type", "Battery"}, {"present", "0"}});
    EXPECT_EQ(findBatteryService(layout), "")
        << "a mouse's battery and an empty slot are not the machine's";

    // Only a present battery with scope System is chosen, and the result is its folder path.
    supply(layout, "BAT1", {{"type", "Battery"}, {"present", "1"}, {"scope", "System"}});
    EXPECT_EQ(findBatteryService(layout), layout.sysRoot() + "/class/power_supply/BAT1");
    // An empty service path gives an empty dictionary rather than failing.
    EXPECT_TRUE(batteryProperties("").asDict()->empty());
}

TEST(PowerSource, ChargeReportingBatteryWhileDischarging) {
    TempDir tmp;
    Layout layout = Layout::linux(tmp.path(), "alice");
    supply(layout, "AC", {{"type", "Mains"}, {"online", "0"}});
    supply(layout, "BAT0",
           {{"type", "Battery"},
            {"status", "Discharging"},
            {"charge_now", "2500000"},
            {"charge_full", "4000000"},
            {"charge_full_design", "5000000"},
            {"current_now", "1000000"},
            {"cycle_count", "312"},
            {"temp", "305"}});
    auto props = batteryProperties(findBatteryService(layout));
    // The charge files hold microamp-hours, so 2500000 becomes 2500.
    EXPECT_EQ(integer(props, "CurrentCapacity"), 2500);
    EXPECT_EQ(integer(props, "MaxCapacity"), 4000);
    EXPECT_EQ(integer(props, "DesignCapacity"), 5000);
    EXPECT_EQ(integer(props, "CycleCount"), 312);
    // current_now 1000000 becomes 1000 mA, negated because the status is Discharging.
    EXPECT_EQ(integer(props, "Amperage"), -1000) << "negative while discharging";
    EXPECT_EQ(integer(props, "TimeRemaining"), 150) << "2500 mAh at 1000 mA";
    EXPECT_EQ(flag(props, "IsCharging"), false);
    EXPECT_EQ(flag(props, "FullyCharged"), false);
    EXPECT_EQ(flag(props, "ExternalConnected"), false);
    ASSERT_TRUE(props.get("Temperature"));
    // The temp value is scaled by ten: 305 becomes 3050.
    EXPECT_DOUBLE_EQ(*props.get("Temperature")->asReal(), 3050);
    EXPECT_EQ(props.get("DesignCycleCount9C"), nullptr);
}

TEST(PowerSource, EnergyReportingBatteryWhileCharging) {
    TempDir tmp;
    Layout layout = Layout::linux(tmp.path(), "alice");
    supply(layout, "ADP1", {{"type", "Mains"}, {"online", "1"}});
    // 11.4 V design voltage: 22.8 Wh is 2000 mAh, 45.6 Wh 4000 mAh.
    supply(layout, "BAT0",
           {{"type", "Battery"},
            {"status", "Charging"},
            {"voltage_min_design", "11400000"},
            {"voltage_now", "12000000"},
            {"energy_now", "22800000"},
            {"energy_full", "45600000"},
            {"energy_full_design", "57000000"},
            {"power_now", "24000000"},
            {"time_to_full_now", "3600"}});
    auto props = batteryProperties(findBatteryService(layout));
    // Energy is divided by the minimum design voltage, not voltage_now: 22.8 Wh / 11.4 V = 2000
    // mAh, whereas 12 V would give 1900.
    EXPECT_EQ(integer(props, "CurrentCapacity"), 2000);
    EXPECT_EQ(integer(props, "MaxCapacity"), 4000);
    EXPECT_EQ(integer(props, "DesignCapacity"), 5000);
    // power_now is divided by voltage_now, and the result stays positive while charging.
    EXPECT_EQ(integer(props, "Amperage"), 2000) << "24 W at 12 V";
    // time_to_full_now of 3600 seconds is reported as 60 minutes instead of a computed estimate.
    EXPECT_EQ(integer(props, "TimeRemaining"), 60) << "the driver's own figure wins";
    EXPECT_EQ(flag(props, "IsCharging"), true);
    EXPECT_EQ(flag(props, "ExternalConnected"), true);
    // Without cycle_count or temp files, those keys are left out entirely.
    EXPECT_EQ(props.get("CycleCount"), nullptr);
    EXPECT_EQ(props.get("Temperature"), nullptr);
}
