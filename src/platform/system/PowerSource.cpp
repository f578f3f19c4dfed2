/*
 * findBatteryService walks the power_supply class folder under the layout's sysfs root and returns
 * the folder of the first present battery whose scope is not "Device". batteryProperties reads
 * attribute files from that folder and fills a dictionary. Every number read through num is
 * clamped to ±kMaxReading, which keeps the products and quotients that follow in range. Capacities
 * prefer charge files and fall back to energy divided by a voltage. status decides the charging
 * flags, the sign of the current and which time estimate applies. Sibling supplies decide external
 * power.
 */
#include "platform/system/PowerSource.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/core/FileURL.h"
#include "platform/fs/FileIO.h"

namespace clarimond::platform {

std::string findBatteryService(const Layout& layout) {
    std::string folder = layout.sysRoot() + "/class/power_supply";
    for (const auto& name : directoryEntryNames(folder)) {
        std::string path = folder + "/" + name;
        // A missing type file reads as "" and the entry is skipped.
        if (readTrimmedFile(path + "/type").value_or("") != "Battery") continue;
        if (readTrimmedFile(path + "/scope").value_or("") == "Device") continue;
        // A supply without a readable present file counts as present; only an explicit 0 skips it.
        if (readNumberFile(path + "/present").value_or(1) == 0) continue;
        return path;
    }
    return {};
}

namespace {

// Figures past these are damage (a driver's or a --root tree's), not batteries: a billion µA is
// a thousand amperes. Clamping keeps the arithmetic below from overflowing.
constexpr int64_t kMaxReading = 1'000'000'000'000;

}  // namespace

PlistValue batteryProperties(const std::string& service) {
    PlistValue props = PlistValue::dict();
    // Reading type checks that the folder can be read at all; an unreadable folder gives the empty
    // dictionary.
    if (service.empty() || !readTrimmedFile(service + "/type")) return props;
    auto num = [&](const char* file) -> std::optional<int64_t> {
        auto v = readNumberFile(service + "/" + file);
        if (!v) return std::nullopt;
        return std::clamp<int64_t>(*v, -kMaxReading, kMaxReading);
    };
    const std::string status = readTrimmedFile(service + "/status").value_or("");

    // Energy figures (µWh) become charge figures (mAh) at the design voltage, so every
    // capacity reads in the same unit whatever the driver reports.
    auto volts = num("voltage_min_design");
    // A missing or non-positive design voltage falls back to the present voltage. If both fail,
    // energy files give no capacity.
    if (!volts || *volts <= 0) volts = num("voltage_now");
    auto capacity = [&](const char* chargeFile, const char* energyFile) -> std::optional<int64_t> {
        // Charge is in µAh; dividing by 1000 truncates to mAh, so 4,567,890 becomes 4567.
        if (auto c = num(chargeFile)) return *c / 1000;
        if (auto e = num(energyFile); e && volts && *volts > 0)
            return static_cast<int64_t>(
                std::llround(static_cast<double>(*e) / static_cast<double>(*volts) * 1000.0));
        return std::nullopt;
    };
    auto current = capacity("charge_now", "energy_now");
    auto full = capacity("charge_full", "energy_full");
    auto design = capacity("charge_full_design", "energy_full_design");
    // Some drivers report only the charge in percent.
    if (auto percent = num("capacity"))
        props.set("Capacity",
                  PlistValue(static_cast<long long>(std::clamp<int64_t>(*percent, 0, 100))));
    if (current) props.set("CurrentCapacity", PlistValue(static_cast<long long>(*current)));
    if (full) props.set("MaxCapacity", PlistValue(static_cast<long long>(*full)));
    if (design) props.set("DesignCapacity", PlistValue(static_cast<long long>(*design)));
    if (auto cycles = num("cycle_count"))
        props.set("CycleCount", PlistValue(static_cast<long long>(*cycles)));

    if (!status.empty()) {
        // Without a status file, neither flag is set.
        props.set("IsCharging", PlistValue(status == "Charging"));
        props.set("FullyCharged", PlistValue(status == "Full"));
    }

    // External power: a mains or USB supply beside the battery that is online.
    std::optional<bool> external;
    std::string folder = parentPath(service);
    for (const auto& name : directoryEntryNames(folder)) {
        std::string type = readTrimmedFile(folder + "/" + name + "/type").value_or("");
        // Batteries and supplies without a readable type are ignored.
        if (type == "Battery" || type.empty()) continue;
        if (auto online = readNumberFile(folder + "/" + name + "/online")) {
            // Any sibling online makes this true. Siblings that all report 0 make it false.
            external = external.value_or(false) || *online != 0;
        }
    }
    // Only when no sibling reported an online file does status decide.
    if (!external && !status.empty()) external = status != "Discharging";
    if (external) props.set("ExternalConnected", PlistValue(*external));

    // Present current in mA; drivers differ in its sign, so the sign follows the status.
    std::optional<int64_t> milliamps;
    if (auto ua = num("current_now")) {
        // The magnitude is kept here (µA / 1000 = mA), and the sign is applied from status below.
        milliamps = std::llabs(*ua) / 1000;
    } else if (auto uw = num("power_now"); uw && num("voltage_now").value_or(0) > 0) {
        // µW / µV × 1000 = mA: 15,000,000 µW at 12,000,000 µV gives 1250 mA.
        milliamps =
            static_cast<int64_t>(std::llround(std::fabs(static_cast<double>(*uw)) /
                                              static_cast<double>(*num("voltage_now")) * 1000.0));
    }
    if (milliamps)
        props.set(
            "Amperage",
            PlistValue(static_cast<long long>(status == "Discharging" ? -*milliamps : *milliamps)));

    // Example: 3000 mAh left at 1500 mA gives 3000 × 60 / 1500 = 120 minutes. While charging, 4000
    // full and 3000 now at 1000 mA gives 60 minutes.
    std::optional<int64_t> minutes;
    if (status == "Discharging") {
        if (auto s = num("time_to_empty_now"))
            minutes = *s / 60;
        else if (current && milliamps && *milliamps != 0)
            minutes = *current * 60 / *milliamps;
    } else if (status == "Charging") {
        if (auto s = num("time_to_full_now"))
            minutes = *s / 60;
        else if (current && full && milliamps && *milliamps != 0)
            minutes = std::max<int64_t>(0, *full - *current) * 60 / *milliamps;
    } else if (status == "Full" || status == "Not charging") {
        // Any other status, such as "Unknown", leaves TimeRemaining absent.
        minutes = 0;
    }
    if (minutes) props.set("TimeRemaining", PlistValue(static_cast<long long>(*minutes)));

    // Tenths of a degree × 10 give hundredths: 315 becomes 3150.0.
    if (auto tenths = num("temp"))
        props.set("Temperature", PlistValue(static_cast<double>(*tenths) * 10.0));
    return props;
}

}  // namespace clarimond::platform
