// The Wi-Fi tool's rows as both front ends show them: one per network name, each with the
// figures it is shown with. The front ends only lay them out (and translate the texts, which
// are string-table keys).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/WIFIInfos.h"
#include "network/WIFIService.h"
#include "platform/core/Error.h"
#include "platform/system/WiFi.h"

namespace clarimond::app {

// A network in range, with the figures of its first sighting (the strongest access point,
// as the scan reports them strongest first).
struct NearbyWiFiRow {
    std::string ssid;          // empty for a hidden network
    std::string bssid;         // the access point's hardware address
    int rssi = 0;              // dBm
    std::string signalRating;  // " (Good)", ...: a key, shown after the dBm figure
    int channel = 0;
    int64_t security = platform::kWiFiSecurityNone;
    std::string securityText;  // a key: "WPA2 Personal", ...
    bool connected = false;    // the network in use
};

// One row per network name, in the scan's order.
std::vector<NearbyWiFiRow> nearbyWiFiRows(const std::vector<platform::WiFiNetwork>& networks,
                                          const std::string& currentName);

// A network used before: named by the application's record, saved in the system, or both.
struct KnownWiFiRow {
    std::string ssid;
    std::string bssid;  // as the record remembers it; empty for a saved network alone
    int64_t security = platform::kWiFiSecurityNone;  // the saved network's, when saved
    std::string securityText;                        // a key
    bool saved = false;                              // among the system's saved networks
    bool recorded = false;                           // in the application's record
    bool connected = false;
};

// The record's networks first, then the saved ones it does not name. No row carries a password:
// one is read only when the person asks for it.
std::vector<KnownWiFiRow> knownWiFiRows(const std::vector<WIFIInfos::Row>& records,
                                        const std::vector<platform::SavedWiFiNetwork>& saved,
                                        const std::string& currentName);

struct KnownWiFi {
    std::vector<KnownWiFiRow> rows;
    platform::Error recordError;  // the record exists but could not be read: its rows are missing
};
// The same with the record read from service (no record yet is no error).
KnownWiFi readKnownWiFi(const WIFIService& service,
                        const std::vector<platform::SavedWiFiNetwork>& saved,
                        const std::string& currentName);

}  // namespace clarimond::app
