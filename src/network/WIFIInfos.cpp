#include "network/WIFIInfos.h"

#include <set>

namespace clarimond {

void WIFIInfos::setNearby(const std::vector<platform::WiFiNetwork>& networks,
                          const std::string& currentName) {
    nearybyWIFICategory.clear();
    headWIFICateogry.clear();
    std::set<std::string> seen;
    for (const auto& n : networks) {
        if (!seen.insert(n.ssid).second) continue;
        auto row = std::make_shared<wifiCateogry>();
        row->ssid = n.ssid;
        row->macAddress = n.bssid;
        row->kind = kNearby;
        row->security = n.security;
        row->isConnect = !currentName.empty() && n.ssid == currentName;
        nearybyWIFICategory.push_back(row);
        if (row->isConnect) {
            auto head = std::make_shared<wifiCateogry>(*row);
            head->kind = kHead;
            headWIFICateogry.push_back(head);
        }
    }
    rebuild();
}

void WIFIInfos::setHistory(const std::vector<Row>& records,
                           const std::vector<platform::SavedWiFiNetwork>& saved,
                           const std::string& currentName) {
    plistCategory = records;
    historyWIFICategory.clear();
    std::set<std::string> seen;
    for (const auto& r : records) {
        if (!seen.insert(r->ssid).second) continue;
        auto row = std::make_shared<wifiCateogry>(*r);
        row->kind = kHistory;
        row->isConnect = !currentName.empty() && row->ssid == currentName;
        for (const auto& s : saved)
            if (s.ssid == row->ssid) row->security = s.security;
        historyWIFICategory.push_back(row);
    }
    for (const auto& s : saved) {
        if (!seen.insert(s.ssid).second) continue;
        auto row = std::make_shared<wifiCateogry>();
        row->ssid = s.ssid;
        row->kind = kHistory;
        row->security = s.security;
        row->isConnect = !currentName.empty() && s.ssid == currentName;
        historyWIFICategory.push_back(row);
    }
    rebuild();
}

void WIFIInfos::rebuild() {
    wifiCategory.clear();
    sameCateogry.clear();
    for (const auto* list : {&headWIFICateogry, &nearybyWIFICategory, &historyWIFICategory})
        for (const auto& row : *list) {
            wifiCategory.push_back(row);
            sameCateogry[row->ssid].push_back(row);
        }
}

}  // namespace clarimond
