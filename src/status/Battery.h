// The battery reader: finds the machine's battery and reads its properties (charge, health,
// temperature, time remaining), and the information rows of the battery screen. Readers read
// the battery afresh on every call; a property the battery does not report reads as nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace clarimond::status {

class Battery {
  public:
    enum class TemperatureUnit { Celsius, Fahrenheit, Kelvin };

    // The battery's handle (its sysfs folder); empty when not opened.
    std::string service;

    // Finds the battery of the running layout. True when the machine has one that reports its
    // current and maximum capacity, or its charge in percent; false (and service empty)
    // otherwise: the no-battery state.
    bool open();
    void close() { service.clear(); }
    bool isOpen() const { return !service.empty(); }

    std::optional<int64_t> currentCapacity() const;  // mAh
    std::optional<int64_t> maxCapacity() const;      // mAh
    std::optional<int64_t> designCapacity() const;   // mAh
    std::optional<int64_t> cycleCount() const;
    std::optional<int64_t> designCycleCount() const;  // never reported on Linux
    std::optional<bool> isCharging() const;
    std::optional<bool> isFullyCharged() const;
    std::optional<bool> isExternalConnected() const;
    std::optional<int64_t> timeRemaining() const;               // minutes
    std::optional<std::string> timeRemainingFormatted() const;  // "%d:%02d"
    std::optional<double> temperature(TemperatureUnit unit) const;
    std::optional<int64_t> amperage() const;  // mA, negative while discharging
    // floor(current / maximum × 100), at most 100; the reported percentage when either is
    // missing or the maximum is 0; nullopt when neither is known.
    std::optional<int64_t> charge() const;

    // Converts the raw temperature (hundredths of a degree Celsius) to whole degrees, rounded
    // up: 3050 is 31 °C, 87 °F, 304 K.
    static double convertTemperature(double hundredthsCelsius, TemperatureUnit unit);
    // "Good" above 0.8 of the design capacity, "Fine" above 0.4, else "No Good".
    static std::string healthStatus(double health);

    // The labels of the battery screen, in order.
    static const std::vector<std::string>& informationLabels();
    // The value shown beside a label; "Unkown" for a label it does not know or a property the
    // battery does not report.
    std::string informationValue(const std::string& label) const;
    // Every label with its value.
    std::vector<std::pair<std::string, std::string>> informationRows() const;
};

}  // namespace clarimond::status
