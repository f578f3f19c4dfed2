// The Wi-Fi wrapper over a scripted backend: description tables, the signal rating, the
// information rows and the network lists.
#include <gtest/gtest.h>

#include <limits>

#include "network/WIFIInfos.h"
#include "network/WiFiInfo.h"

using namespace clarimond;
using platform::FakeWiFiBackend;
using platform::WiFiNetwork;

namespace {

// The machine has one interface, wlan0, joined to Home at -80 dBm. Its scan finds four networks:
// Home twice under two BSSIDs, Cafe, and one with no name. Only Home has a saved password.
std::shared_ptr<FakeWiFiBackend> homeMachine() {
    auto fake = std::make_shared<FakeWiFiBackend>();
    platform::WiFiInterfaceInfo wlan;
    wlan.name = "wlan0";
    wlan.hardwareAddress = "AA:BB:CC:DD:EE:01";
    wlan.ssid = "Home";
    wlan.rssi = -80;
    wlan.ipv4Address = "192.168.1.23";
    wlan.subnetMask = "255.255.255.0";
    fake->interfaces = {wlan};
    auto net = [](std::string ssid, std::string bssid) {
        WiFiNetwork n;
        n.ssid = std::move(ssid);
        n.bssid = std::move(bssid);
        return n;
    };
    fake->networks = {net("Home", "AA:00:00:00:00:01"), net("Cafe", "AA:00:00:00:00:02"),
                      net("Home", "AA:00:00:00:00:03"), net("", "AA:00:00:00:00:04")};
    fake->gateway = "192.168.1.1";
    fake->passwords = {{"Home", "hunter2"}};
    return fake;
}

}  // namespace

TEST(WiFiInfoTest, DescriptionTables) {
    const std::pair<int64_t, const char*> phy[] = {{0, "none"},    {1, "802.11a"}, {2, "802.11b"},
                                                   {3, "802.11g"}, {4, "802.11n"}, {5, "802.11ac"},
                                                   {6, "none"},    {-1, "none"}};
    // Values outside the table give "none" here, while the band and width tables give "unknown".
    for (auto [v, t] : phy) EXPECT_EQ(WiFiInfo::phyModeDescription(v), t) << v;
    const std::pair<int64_t, const char*> mode[] = {{0, "none"}, {1, "Station"}, {2, "Adhoc"}};
    for (auto [v, t] : mode) EXPECT_EQ(WiFiInfo::interfaceModeDescription(v), t) << v;
    const std::pair<int64_t, const char*> security[] = {
        {0, "none"},
        {1, "WEP"},
        {2, "WPA Personal"},
        {3, "WPA Personal Mixed"},
        {4, "WPA2 Personal"},
        {5, "Personal"},
        {6, "Dynamic WEP"},
        {7, "WPA Enterprise"},
        {8, "WPA Enterprise Mixed"},
        {9, "WPA2 Enterprise"},
        {10, "Enterprise"},
        {11, "Unkown"},  // newer kinds are not in the table
        {14, "Unkown"},
        {-1, "Unkown"},
        {std::numeric_limits<int64_t>::max(), "unknown"},
    };
    // 11 and above, as well as negatives, give "Unkown". The largest int64 is its own entry and
    // gives the lowercase "unknown".
    for (auto [v, t] : security) EXPECT_EQ(WiFiInfo::securityDescription(v), t) << v;
    const std::pair<int64_t, const char*> band[] = {
        {0, "unknown"}, {1, "2 GHz"}, {2, "5 Ghz"}, {3, "unknown"}};
    for (auto [v, t] : band) EXPECT_EQ(WiFiInfo::channelBandDescription(v), t) << v;
    const std::pair<int64_t, const char*> width[] = {{0, "unknown"}, {1, "20 MHz"},
                                                     {2, "40 MHz"},  {3, "80 MHz"},
                                                     {4, "160 MHz"}, {5, "unknown"}};
    for (auto [v, t] : width) EXPECT_EQ(WiFiInfo::channelWidthDescription(v), t) << v;

    auto all = WiFiInfo::allSecurityValues();
    // The list holds twelve values: 0 through 10, then the largest int64.
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all.front(), 0);
    EXPECT_EQ(all[10], 10);
    EXPECT_EQ(all.back(), std::numeric_limits<int64_t>::max());
}

TEST(WiFiInfoTest, SignalRatingAtTheBoundaries) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, " (Good)"},        {-79, " (Good)"}, {-80, " (Not Good)"},
        {-149, " (Not Good)"}, {-150, " (Bad)"}, {-1000, " (Bad)"},
    };
    // Above -80 is Good, -80 down to -149 is Not Good, and -150 and below is Bad. Each text starts
    // with a space so it can follow the dBm figure, as in "-80 dBm (Not Good)".
    for (auto [rssi, text] : cases) EXPECT_EQ(WiFiInfo::signalRating(rssi), text) << rssi;
}

TEST(WiFiInfoTest, ConnectionRows) {
    WiFiInfo info(homeMachine());
    ASSERT_TRUE(info.networkManagerRunning());
    ASSERT_EQ(info.interfaces.size(), 1u);
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // The rows come in a fixed order, and the signal row joins the rssi with its rating.
    EXPECT_EQ(info.connectionRows(), (Rows{{"WiFi Name", "Home"},
                                           {"Mac Address", "AA:BB:CC:DD:EE:01"},
                                           {"Signal", "-80 dBm (Not Good)"},
                                           {"Subnet Mask", "255.255.255.0"},
                                           {"Gateway", "192.168.1.1"},
                                           {"IP Address", "192.168.1.23"}}));
    EXPECT_EQ(info.savedPassword("Home"), "hunter2");
    // "Error" stands for any network without a saved password.
    EXPECT_EQ(info.savedPassword("Cafe"), "Error");
    EXPECT_EQ(info.savedPassword(""), "Error");  // a network without a name has none
}

TEST(WiFiInfoTest, WithWiFiOffThereIsNothing) {
    auto fake = homeMachine();
    fake->interfaces.clear();
    fake->gateway.clear();
    WiFiInfo info(fake);
    EXPECT_TRUE(info.interfaces.empty());
    EXPECT_TRUE(info.nearbyNetworks().empty());
    EXPECT_EQ(info.currentNetworkName(), "");
    // The rows exist even with no interface. The name (row 0) and the gateway (row 4) read
    // "Unkown".
    EXPECT_EQ(info.connectionRows()[0].second, "Unkown");
    EXPECT_EQ(info.connectionRows()[4].second, "Unkown");

    fake->running = false;
    WiFiInfo stopped(fake);
    EXPECT_FALSE(stopped.networkManagerRunning());
    // When the manager is not running, no saved networks are listed.
    EXPECT_TRUE(stopped.savedNetworks().empty());
}

TEST(WiFiInfoTest, NearbyRowsOnePerNameWithTheConnectedOneAtTheHead) {
    WiFiInfo info(homeMachine());
    WIFIInfos lists;
    lists.setNearby(info.nearbyNetworks(), info.currentNetworkName());
    // Nearby rows are kept one per SSID, so the second Home BSSID is dropped.
    ASSERT_EQ(lists.nearybyWIFICategory.size(), 3u);  // Home, Cafe, the hidden one
    EXPECT_EQ(lists.nearybyWIFICategory[0]->macAddress, "AA:00:00:00:00:01");  // first seen
    EXPECT_TRUE(lists.nearybyWIFICategory[0]->isConnect);
    EXPECT_FALSE(lists.nearybyWIFICategory[1]->isConnect);
    EXPECT_EQ(lists.nearybyWIFICategory[1]->kind, WIFIInfos::kNearby);
    ASSERT_EQ(lists.headWIFICateogry.size(), 1u);
    EXPECT_EQ(lists.headWIFICateogry[0]->ssid, "Home");
    // wifiCategory holds every row built so far: three nearby rows plus the head row.
    EXPECT_EQ(lists.wifiCategory.size(), 4u);
    EXPECT_EQ(lists.sameCateogry["Home"].size(), 2u);  // the head row and the nearby row

    auto record = std::make_shared<WIFIInfos::wifiCateogry>();
    record->ssid = "Cafe";
    record->password = "latte";
    platform::SavedWiFiNetwork saved;
    saved.ssid = "Home";
    // The stored record comes first, then the system's saved networks. The saved Home matches the
    // current name, so it is marked as connected.
    lists.setHistory({record}, {saved}, "Home");
    ASSERT_EQ(lists.historyWIFICategory.size(), 2u);
    EXPECT_EQ(lists.historyWIFICategory[0]->password, "latte");
    EXPECT_TRUE(lists.historyWIFICategory[1]->isConnect);
    // plistCategory holds only the rows that came from the stored record.
    EXPECT_EQ(lists.plistCategory.size(), 1u);
    // The two history rows are added to the four rows already in wifiCategory, giving six.
    EXPECT_EQ(lists.wifiCategory.size(), 6u);
}
