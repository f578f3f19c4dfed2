// The battery reader and its information rows, over fixture power-supply folders.
#include <gtest/gtest.h>

#include <map>

#include "platform/system/Layout.h"
#include "status/Battery.h"
#include "support/TempDir.h"

using namespace clarimond;
using namespace clarimond::status;
using clarimond::test::TempDir;
using clarimond::test::writeText;
using Unit = Battery::TemperatureUnit;

namespace {

// The fixture writes power-supply files under the temporary layout's sysRoot. SetUp makes that
// layout current, and TearDown restores the system default so that later tests do not read the
// fixture.
class BatteryFixture : public ::testing::Test {
  protected:
    void SetUp() override { platform::Layout::setCurrent(layout); }
    void TearDown() override { platform::Layout::setCurrent(platform::Layout::systemDefault()); }
    // Each value gets a trailing newline, as the kernel's files have; name picks the supply's
    // folder under class/power_supply.
    void battery(const std::map<std::string, std::string>& files,
                 const std::string& name = "BAT0") {
        for (const auto& [file, value] : files)
            writeText(layout.sysRoot() + "/class/power_supply/" + name + "/" + file, value + "\n");
    }
    // The readings below turn these micro-units into 2999 mAh charge and 800 mA current; full and
    // design vary per test.
    void laptopBattery(const std::string& full, const std::string& design) {
        battery({{"type", "Battery"},
                 {"status", "Discharging"},
                 {"charge_now", "2999000"},
                 {"charge_full", full},
                 {"charge_full_design", design},
                 {"current_now", "800000"},
                 {"cycle_count", "87"},
                 {"temp", "305"}});
    }

    // Declared before layout because members are initialised in declaration order and layout's
    // initialiser needs tmp.path().
    TempDir tmp;
    platform::Layout layout = platform::Layout::linux(tmp.path(), "alice");
};

}  // namespace

TEST_F(BatteryFixture, NoBatteryIsTheNoBatteryState) {
    Battery b;
    EXPECT_FALSE(b.open());
    EXPECT_FALSE(b.isOpen());
    battery({{"type", "Mains"}, {"online", "1"}}, "AC");
    // A supply of type Mains is not taken as a battery.
    EXPECT_FALSE(b.open());
    // A battery that cannot say its charge is as good as none.
    battery({{"type", "Battery"}, {"status", "Unknown"}});
    EXPECT_FALSE(b.open());
    EXPECT_FALSE(b.charge());
    // With no battery open, every information value is the placeholder string.
    EXPECT_EQ(b.informationValue("Current Capacity"), "Unkown");
}

TEST_F(BatteryFixture, ReadsAnOpenedBattery) {
    laptopBattery("4000000", "5000000");
    Battery b;
    ASSERT_TRUE(b.open());
    // service holds the folder of the supply that was opened.
    EXPECT_EQ(b.service, layout.sysRoot() + "/class/power_supply/BAT0");
    EXPECT_EQ(b.currentCapacity(), 2999);
    EXPECT_EQ(b.maxCapacity(), 4000);
    EXPECT_EQ(b.designCapacity(), 5000);
    EXPECT_EQ(b.cycleCount(), 87);
    EXPECT_EQ(b.designCycleCount(), std::nullopt) << "Linux keeps none";
    // 2999 / 4000 = 74.975, which is floored to 74.
    EXPECT_EQ(b.charge(), 74) << "floor of 74.975";
    EXPECT_EQ(b.isCharging(), false);
    EXPECT_EQ(b.isExternalConnected(), false);
    // A discharging battery reports its current as negative.
    EXPECT_EQ(b.amperage(), -800);
    // 2999 / 800 = 3.749 hours, which floors to 224 minutes, shown as 3:44.
    EXPECT_EQ(b.timeRemaining(), 224);  // 2999 mAh at 800 mA
    EXPECT_EQ(b.timeRemainingFormatted(), "3:44");

    // 3050 hundredths of a degree: 31 °C, 87 °F (ceil of 86.9), 304 K (ceil of 303.65).
    EXPECT_EQ(b.temperature(Unit::Celsius), 31);
    EXPECT_EQ(b.temperature(Unit::Fahrenheit), 87);
    EXPECT_EQ(b.temperature(Unit::Kelvin), 304);

    using Rows = std::vector<std::pair<std::string, std::string>>;
    // The rows come in this fixed order; Design Cycle Count shows the placeholder because Linux
    // gives none.
    EXPECT_EQ(b.informationRows(), (Rows{{"TimeRemaining", "3:44"},
                                         {"Temperature", "31 °C"},
                                         {"Design Cycle Count", "Unkown"},
                                         {"Design Capacity", "5000 mAh"},
                                         {"Current Cycle Count", "87 Times"},
                                         {"Current Max Capacity", "4000 mAh"},
                                         {"Current Capacity", "2999 mAh"},
                                         {"Battery Status", "Fine"}}));
    EXPECT_EQ(b.informationValue("Voltage"), "Unkown");

    // After close, the readers return empty values again.
    b.close();
    EXPECT_FALSE(b.currentCapacity());
}

// The ratio full / design decides: above 0.8 is Good, above 0.4 is Fine, otherwise No Good; a
// design of zero gives the placeholder.
TEST_F(BatteryFixture, HealthThresholds) {
    struct Case {
        const char* full;
        const char* design;
        const char* status;
    } cases[] = {
        {"4001000", "5000000", "Good"}, {"4000000", "5000000", "Fine"},     // exactly 0.8
        {"2001000", "5000000", "Fine"}, {"2000000", "5000000", "No Good"},  // exactly 0.4
        {"4000000", "0", "Unkown"},  // no design capacity to compare with
    };
    for (const auto& c : cases) {
        // Every case rewrites the same BAT0 files, overwriting the previous case's values.
        laptopBattery(c.full, c.design);
        Battery b;
        ASSERT_TRUE(b.open());
        EXPECT_EQ(b.informationValue("Battery Status"), c.status) << c.full << "/" << c.design;
    }
    // The exact boundaries fall into the lower band.
    EXPECT_EQ(Battery::healthStatus(0.8), "Fine");
    EXPECT_EQ(Battery::healthStatus(0.4), "No Good");
}

// Raw values are hundredths of a degree Celsius and every unit is rounded up. For -550: -5.5 °C
// ceils to -5, 22.1 °F to 23 and 267.65 K to 268.
TEST(BatteryTemperature, ConvertsAndRoundsUp) {
    struct Case {
        double raw;
        double celsius, fahrenheit, kelvin;
    } cases[] = {
        {3050, 31, 87, 304},
        {2500, 25, 77, 299},
        {0, 0, 32, 274},
        {-550, -5, 23, 268},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Battery::convertTemperature(c.raw, Unit::Celsius), c.celsius) << c.raw;
        EXPECT_EQ(Battery::convertTemperature(c.raw, Unit::Fahrenheit), c.fahrenheit) << c.raw;
        EXPECT_EQ(Battery::convertTemperature(c.raw, Unit::Kelvin), c.kelvin) << c.raw;
    }
}

TEST_F(BatteryFixture, DriversThatReportLittleOrNonsense) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        bool opens;
        std::optional<int64_t> charge;
    } cases[] = {
        {"capacity only",
         {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "57"}},
         true,
         57},
        {"capacity past 100", {{"type", "Battery"}, {"capacity", "250"}}, true, 100},
        {"current at INT64_MIN",
         {{"type", "Battery"},
          {"status", "Discharging"},
          {"charge_now", "2000000"},
          {"charge_full", "4000000"},
          {"current_now", "-9223372036854775808"}},
         true,
         50},
        {"charge above full",
         {{"type", "Battery"}, {"charge_now", "9223372036854775807"}, {"charge_full", "1000"}},
         true,
         100},
        {"energy at the edge",
         {{"type", "Battery"},
          {"status", "Charging"},
          {"energy_now", "9223372036854775807"},
          {"energy_full", "9223372036854775807"},
          {"voltage_min_design", "1"},
          {"power_now", "-9223372036854775808"},
          {"voltage_now", "1"}},
         true,
         100},
    };
    // Each case gets a fresh directory and layout, stored in the fixture's member so that
    // battery() writes there, so no file from an earlier case lingers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        layout = platform::Layout::linux(fresh.path(), "alice");
        platform::Layout::setCurrent(layout);
        battery(c.files);
        Battery b;
        EXPECT_EQ(b.open(), c.opens);
        // capacity alone gives the charge, and values past 100 or a charge above full clamp to
        // 100; a current at INT64_MIN leaves 2000000 / 4000000 = 50 as it is. The calls after this
        // one are only run with these edge values; their results are not checked.
        EXPECT_EQ(b.charge(), c.charge);
        (void)b.informationRows();
        (void)b.amperage();
        (void)b.timeRemaining();
    }
}
