/*
 * Reads battery properties through the platform layer. open finds the battery service and stores
 * its handle in service, and every reader passes that handle to one of three helpers that fetch
 * the property set and convert one key. Derived values (charge, formatted time, temperature,
 * health) build on those readers. informationValue maps each label of informationLabels to a
 * display string, and informationRows gathers them in label order.
 */
#include "status/Battery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/system/Layout.h"
#include "platform/system/PowerSource.h"

namespace clarimond::status {

namespace {

// With no open battery each helper returns nullopt without asking the platform. It also returns
// nullopt when the key is absent or its conversion yields none. The property set is fetched again
// on every call.
std::optional<int64_t> integerProperty(const std::string& service, const char* key) {
    if (service.empty()) return std::nullopt;
    auto props = platform::batteryProperties(service);
    const auto* v = props.get(key);
    return v ? v->asInteger() : std::nullopt;
}

std::optional<bool> boolProperty(const std::string& service, const char* key) {
    if (service.empty()) return std::nullopt;
    auto props = platform::batteryProperties(service);
    const auto* v = props.get(key);
    return v ? v->asBool() : std::nullopt;
}

std::optional<double> realProperty(const std::string& service, const char* key) {
    if (service.empty()) return std::nullopt;
    auto props = platform::batteryProperties(service);
    const auto* v = props.get(key);
    return v ? v->asReal() : std::nullopt;
}

constexpr const char* kUnknown = "Unkown";

}  // namespace

bool Battery::open() {
    // Clearing first means a failed open leaves the not-open state, even after an earlier success.
    service.clear();
    std::string found = platform::findBatteryService(platform::Layout::current());
    if (found.empty()) return false;
    auto props = platform::batteryProperties(found);
    // A battery that reports only its charge in percent is still a battery.
    if ((!props.get("CurrentCapacity") || !props.get("MaxCapacity")) && !props.get("Capacity"))
        return false;
    // service is set only once the capacity check passes, so isOpen is true only for a battery
    // that reports a usable charge.
    service = found;
    return true;
}

std::optional<int64_t> Battery::currentCapacity() const {
    return integerProperty(service, "CurrentCapacity");
}
std::optional<int64_t> Battery::maxCapacity() const {
    return integerProperty(service, "MaxCapacity");
}
std::optional<int64_t> Battery::designCapacity() const {
    return integerProperty(service, "DesignCapacity");
}
std::optional<int64_t> Battery::cycleCount() const {
    return integerProperty(service, "CycleCount");
}
std::optional<int64_t> Battery::designCycleCount() const {
    return integerProperty(service, "DesignCycleCount9C");
}
std::optional<bool> Battery::isCharging() const { return boolProperty(service, "IsCharging"); }
std::optional<bool> Battery::isFullyCharged() const {
    return boolProperty(service, "FullyCharged");
}
std::optional<bool> Battery::isExternalConnected() const {
    return boolProperty(service, "ExternalConnected");
}
std::optional<int64_t> Battery::timeRemaining() const {
    return integerProperty(service, "TimeRemaining");
}
std::optional<int64_t> Battery::amperage() const { return integerProperty(service, "Amperage"); }

std::optional<std::string> Battery::timeRemainingFormatted() const {
    auto minutes = timeRemaining();
    if (!minutes) return std::nullopt;
    char buf[32];
    // 135 minutes gives "2:15" and 5 gives "0:05".
    std::snprintf(buf, sizeof buf, "%d:%02d", static_cast<int>(*minutes / 60),
                  static_cast<int>(*minutes % 60));
    return std::string(buf);
}

double Battery::convertTemperature(double hundredthsCelsius, TemperatureUnit unit) {
    // 2501 hundredths is 25.01, giving 26 °C, ceil(77.018) = 78 °F and ceil(298.16) = 299 K.
    const double t = hundredthsCelsius / 100.0;
    switch (unit) {
        case TemperatureUnit::Celsius:
            return std::ceil(t);
        case TemperatureUnit::Fahrenheit:
            return std::ceil(t * 1.8 + 32);
        case TemperatureUnit::Kelvin:
            return std::ceil(t + 273.15);
    }
    // Reached only for a value outside the three enumerators, which falls back to Celsius.
    return std::ceil(t);
}

std::optional<double> Battery::temperature(TemperatureUnit unit) const {
    auto raw = realProperty(service, "Temperature");
    if (!raw) return std::nullopt;
    return convertTemperature(*raw, unit);
}

std::optional<int64_t> Battery::charge() const {
    auto current = currentCapacity();
    auto maximum = maxCapacity();
    // The percentage is used when either capacity is missing or the maximum is not positive, which
    // also avoids dividing by zero.
    if (!current || !maximum || *maximum <= 0) return integerProperty(service, "Capacity");
    // 4500 of 5000 gives 90, and 3333 of 5000 gives 66 (floored). 5100 of 5000 is clamped to 100,
    // and a negative current gives 0.
    return static_cast<int64_t>(std::floor(
        std::clamp(static_cast<double>(*current) / static_cast<double>(*maximum), 0.0, 1.0) *
        100.0));
}

std::string Battery::healthStatus(double health) {
    // The bounds are strict: exactly 0.8 is "Fine" and exactly 0.4 is "No Good".
    if (health > 0.8) return "Good";
    if (health > 0.4) return "Fine";
    return "No Good";
}

const std::vector<std::string>& Battery::informationLabels() {
    static const std::vector<std::string> labels = {
        "TimeRemaining",       "Temperature",          "Design Cycle Count", "Design Capacity",
        "Current Cycle Count", "Current Max Capacity", "Current Capacity",   "Battery Status",
    };
    return labels;
}

std::string Battery::informationValue(const std::string& label) const {
    auto withUnit = [](std::optional<int64_t> v, const char* unit) {
        // A known value is printed with its unit appended, as "812 Times" or "4500 mAh".
        return v ? std::to_string(*v) + unit : std::string(kUnknown);
    };
    if (label == "TimeRemaining") return timeRemainingFormatted().value_or(kUnknown);
    if (label == "Temperature") {
        auto raw = realProperty(service, "Temperature");
        if (!raw) return kUnknown;
        // This label is always in Celsius, rounded up as convertTemperature does: 2501 reads "26
        // °C".
        return std::to_string(static_cast<int64_t>(std::ceil(*raw / 100.0))) + " °C";
    }
    if (label == "Design Cycle Count") return withUnit(designCycleCount(), " Times");
    if (label == "Design Capacity") return withUnit(designCapacity(), " mAh");
    if (label == "Current Cycle Count") return withUnit(cycleCount(), " Times");
    if (label == "Current Max Capacity") return withUnit(maxCapacity(), " mAh");
    if (label == "Current Capacity") return withUnit(currentCapacity(), " mAh");
    if (label == "Battery Status") {
        auto maximum = maxCapacity();
        auto design = designCapacity();
        if (!maximum || !design || *design <= 0) return kUnknown;
        // Health is the current maximum over the design capacity: 4000 of 5000 is 0.8, giving
        // "Fine". A missing or non-positive design capacity gives the unknown text.
        return healthStatus(static_cast<double>(*maximum) / static_cast<double>(*design));
    }
    return kUnknown;
}

std::vector<std::pair<std::string, std::string>> Battery::informationRows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    // Rows follow informationLabels' order, each reading the battery afresh.
    for (const auto& label : informationLabels()) rows.emplace_back(label, informationValue(label));
    return rows;
}

}  // namespace clarimond::status
