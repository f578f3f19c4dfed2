// The network lists of the Wi-Fi screens: rows for nearby networks, for networks used before
// (the record file and the saved networks), and the row of the network in use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/WiFi.h"

namespace clarimond {

class WIFIInfos {
  public:
    // One network row.
    struct wifiCateogry {
        std::string ssid;
        std::string password;  // empty when unknown
        bool isShowPassword = false;
        std::string macAddress;  // the access point's BSSID
        bool isConnect = false;
        int64_t kind = 0;  // the list the row belongs to (Kind)
        int64_t security = platform::kWiFiSecurityNone;
    };
    using Row = std::shared_ptr<wifiCateogry>;
    enum Kind : int64_t { kHead = 0, kNearby = 1, kHistory = 2 };

    std::vector<Row> wifiCategory;                         // all rows shown: head, nearby, history
    std::vector<Row> plistCategory;                        // rows of the record file
    std::vector<Row> nearybyWIFICategory;                  // rows of the last scan
    std::vector<Row> historyWIFICategory;                  // networks used before
    std::vector<Row> headWIFICateogry;                     // the network in use
    std::map<std::string, std::vector<Row>> sameCateogry;  // name -> rows of that name

    // One row per network name (a name seen again adds no row), the BSSID as macAddress; the
    // row named currentName is the connected one and also heads the list.
    void setNearby(const std::vector<platform::WiFiNetwork>& networks,
                   const std::string& currentName);
    // The record file's rows, then the saved networks the record does not name.
    void setHistory(const std::vector<Row>& records,
                    const std::vector<platform::SavedWiFiNetwork>& saved,
                    const std::string& currentName);

  private:
    void rebuild();
};

}  // namespace clarimond
