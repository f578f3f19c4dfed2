/*
 * Turns the Wi-Fi lists that WIFIInfos builds into the flat rows both front ends show. Each
 * function lets WIFIInfos choose and order the names, then fills each row's figures from the
 * caller's own data: the scan for nearby networks, the record and the saved list for known ones.
 * readKnownWiFi reads the record from a WIFIService first and then does the same conversion.
 */
#include "app/WiFiRows.h"

#include <algorithm>

#include "network/WiFiInfo.h"

namespace clarimond::app {

std::vector<NearbyWiFiRow> nearbyWiFiRows(const std::vector<platform::WiFiNetwork>& networks,
                                          const std::string& currentName) {
    WIFIInfos lists;
    lists.setNearby(networks, currentName);
    std::vector<NearbyWiFiRow> rows;
    for (const auto& row : lists.nearybyWIFICategory) {
        // find_if takes the first network with this name, so when several access points share a
        // name the row shows the one the scan listed first. A name that is not in networks gives
        // no row.
        auto n = std::find_if(networks.begin(), networks.end(),
                              [&](const platform::WiFiNetwork& c) { return c.ssid == row->ssid; });
        if (n == networks.end()) continue;
        NearbyWiFiRow r;
        r.ssid = n->ssid;
        r.bssid = n->bssid;
        r.rssi = n->rssi;
        r.signalRating = WiFiInfo::signalRating(n->rssi);
        r.channel = n->channel;
        r.security = n->security;
        r.securityText = WiFiInfo::securityDescription(n->security);
        r.connected = row->isConnect;
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<KnownWiFiRow> knownWiFiRows(const std::vector<WIFIInfos::Row>& records,
                                        const std::vector<platform::SavedWiFiNetwork>& saved,
                                        const std::string& currentName) {
    WIFIInfos lists;
    lists.setHistory(records, saved, currentName);
    std::vector<KnownWiFiRow> rows;
    for (const auto& row : lists.historyWIFICategory) {
        KnownWiFiRow r;
        r.ssid = row->ssid;
        r.bssid = row->macAddress;
        r.security = row->security;
        r.securityText = WiFiInfo::securityDescription(row->security);
        // Both flags match by name only, so a network that is both recorded and saved gets both
        // set.
        r.saved = std::any_of(saved.begin(), saved.end(),
                              [&](const auto& s) { return s.ssid == row->ssid; });
        r.recorded = std::any_of(records.begin(), records.end(),
                                 [&](const WIFIInfos::Row& c) { return c->ssid == row->ssid; });
        r.connected = row->isConnect;
        rows.push_back(std::move(r));
    }
    return rows;
}

KnownWiFi readKnownWiFi(const WIFIService& service,
                        const std::vector<platform::SavedWiFiNetwork>& saved,
                        const std::string& currentName) {
    KnownWiFi out;
    std::vector<WIFIInfos::Row> records;
    // With no record, records stays empty and recordError unset; when load fails it sets
    // recordError, and the rows are built from whatever it returned together with the saved
    // networks.
    if (service.recordExists()) records = service.load(&out.recordError);
    out.rows = knownWiFiRows(records, saved, currentName);
    return out;
}

}  // namespace clarimond::app
