// The machine's battery, read from the power-supply class of sysfs
// (<sys>/class/power_supply/<name>/) and presented as the registry properties the battery
// readers ask for. The "service" handle is the battery's sysfs folder.
//
// Property          sysfs source                                            unit
// CurrentCapacity   charge_now, or energy_now / voltage_min_design           mAh
// MaxCapacity       charge_full, or energy_full / voltage_min_design         mAh
// DesignCapacity    charge_full_design, or energy_full_design / voltage_min_design  mAh
// Capacity          capacity (the charge in percent, 0..100)                 percent
// CycleCount        cycle_count                                              count
// IsCharging        status == "Charging"                                     bool
// FullyCharged      status == "Full"                                         bool
// ExternalConnected a mains or USB supply beside the battery is online (without one:
//                   status is not "Discharging")                             bool
// TimeRemaining     time_to_empty_now / time_to_full_now, else worked out from the charge
//                   and the present current (or energy and power)            minutes
// Temperature       temp (tenths of a degree)                                hundredths of °C
// Amperage          current_now (or power_now / voltage_now), negative while discharging  mA
// Linux has no design cycle count: "DesignCycleCount9C" is never present. Temperature,
// CycleCount and TimeRemaining are present only where the driver reports them. Figures beyond
// any real battery (a damaged or hostile tree) are clamped, never overflowed.
#pragma once

#include <string>

#include "platform/formats/Plist.h"
#include "platform/system/Layout.h"

namespace clarimond::platform {

// The sysfs folder of the system's battery: the first supply of type "Battery" whose scope is
// not "Device" (a mouse's or headset's battery) and that is present. Empty when there is none.
std::string findBatteryService(const Layout& layout);

// The battery's properties, keyed as in the table above; a property the driver does not
// report is absent. An empty dictionary when service is empty or cannot be read.
PlistValue batteryProperties(const std::string& service);

}  // namespace clarimond::platform
