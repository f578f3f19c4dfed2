// The Wi-Fi rows both front ends lay out: one per network name with its figures, and the
// networks used before from the application's record and the saved networks.
#include <gtest/gtest.h>

#include "app/WiFiRows.h"
#include "support/TempDir.h"

using namespace clarimond;

namespace {

platform::WiFiNetwork seen(std::string ssid, std::string bssid, int rssi, int channel,
                           int64_t security) {
    platform::WiFiNetwork n;
    n.ssid = std::move(ssid);
    n.bssid = std::move(bssid);
    n.rssi = rssi;
    n.channel = channel;
    n.security = security;
    return n;
}

WIFIInfos::Row recorded(std::string ssid, std::string bssid, std::string password) {
    auto r = std::make_shared<WIFIInfos::wifiCateogry>();
    r->ssid = std::move(ssid);
    r->macAddress = std::move(bssid);
    r->password = std::move(password);
    r->kind = WIFIInfos::kHistory;
    return r;
}

platform::SavedWiFiNetwork savedNetwork(std::string ssid, int64_t security) {
    platform::SavedWiFiNetwork s;
    s.ssid = std::move(ssid);
    s.security = security;
    return s;
}

}  // namespace

// A name seen from several access points is one row with its first sighting's figures (the
// scan reports the strongest first); a hidden network keeps its empty name; the one in use is
// marked wherever it stands.
TEST(WiFiRows, NearbyNetworksAreOneRowPerNameWithTheFirstSightingsFigures) {
    const std::vector<platform::WiFiNetwork> scan = {
        seen("Cafe", "AA:00:00:00:00:01", -40, 6, 4),
        seen("", "AA:00:00:00:00:02", -70, 11, 0),
        seen("Home", "AA:00:00:00:00:03", -85, 36, 9),
        seen("Cafe", "AA:00:00:00:00:04", -160, 1, 0),
    };
    auto rows = app::nearbyWiFiRows(scan, "Home");
    ASSERT_EQ(rows.size(), 3u);
    struct Case {
        const char* ssid;
        const char* bssid;
        int rssi;
        const char* rating;
        int channel;
        const char* security;
        bool connected;
    } cases[] = {
        {"Cafe", "AA:00:00:00:00:01", -40, " (Good)", 6, "WPA2 Personal", false},
        {"", "AA:00:00:00:00:02", -70, " (Good)", 11, "none", false},
        {"Home", "AA:00:00:00:00:03", -85, " (Not Good)", 36, "WPA2 Enterprise", true},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].ssid);
        EXPECT_EQ(rows[i].ssid, cases[i].ssid);
        EXPECT_EQ(rows[i].bssid, cases[i].bssid);
        EXPECT_EQ(rows[i].rssi, cases[i].rssi);
        EXPECT_EQ(rows[i].signalRating, cases[i].rating);
        EXPECT_EQ(rows[i].channel, cases[i].channel);
        EXPECT_EQ(rows[i].securityText, cases[i].security);
        EXPECT_EQ(rows[i].connected, cases[i].connected);
    }
    EXPECT_TRUE(app::nearbyWiFiRows({}, "Home").empty());
    // Not connected: no row is marked, not even a hidden one for an empty current name.
    for (const auto& r : app::nearbyWiFiRows(scan, "")) EXPECT_FALSE(r.connected) << r.ssid;
}

// The record's networks come first, then the saved ones it does not name; a name in both is
// one row marked both ways, with the saved network's security; a record's name twice is one.
TEST(WiFiRows, KnownNetworksJoinTheRecordAndTheSavedNetworks) {
    auto rows = app::knownWiFiRows(
        {recorded("Home", "AA:00:00:00:00:03", "hunter2"), recorded("Old", "", ""),
         recorded("Home", "AA:00:00:00:00:09", "again")},
        {savedNetwork("Office", 9), savedNetwork("Home", 4)}, "Office");
    ASSERT_EQ(rows.size(), 3u);
    struct Case {
        const char* ssid;
        const char* bssid;
        const char* security;
        bool saved, recorded, connected;
    } cases[] = {
        {"Home", "AA:00:00:00:00:03", "WPA2 Personal", true, true, false},
        {"Old", "", "none", false, true, false},
        {"Office", "", "WPA2 Enterprise", true, false, true},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].ssid);
        EXPECT_EQ(rows[i].ssid, cases[i].ssid);
        EXPECT_EQ(rows[i].bssid, cases[i].bssid);
        EXPECT_EQ(rows[i].securityText, cases[i].security);
        EXPECT_EQ(rows[i].saved, cases[i].saved);
        EXPECT_EQ(rows[i].recorded, cases[i].recorded);
        EXPECT_EQ(rows[i].connected, cases[i].connected);
    }
}

// Read from a real encrypted record: its networks are rows; no record yet is no error; a record
// that does not open is an error and the saved networks are still listed.
TEST(WiFiRows, KnownNetworksFromTheEncryptedRecord) {
    test::TempDir tmp;
    auto layout = platform::Layout::macOS(tmp.path(), "alice");
    platform::Bundle bundle{CLARIMOND_SOURCE_DIR "/resources"};
    WIFIService service(WIFILocations::make(layout, bundle), WIFIService::kDefaultPassword);
    const std::vector<platform::SavedWiFiNetwork> saved = {savedNetwork("Office", 9)};

    auto none = app::readKnownWiFi(service, saved, "");
    EXPECT_FALSE(none.recordError) << none.recordError.message();
    ASSERT_EQ(none.rows.size(), 1u);
    EXPECT_EQ(none.rows[0].ssid, "Office");

    ASSERT_FALSE(service.update("Home", "AA:00:00:00:00:03", "hunter2", true));
    auto known = app::readKnownWiFi(service, saved, "Home");
    EXPECT_FALSE(known.recordError);
    ASSERT_EQ(known.rows.size(), 2u);
    EXPECT_EQ(known.rows[0].ssid, "Home");
    EXPECT_TRUE(known.rows[0].recorded);
    EXPECT_TRUE(known.rows[0].connected);
    EXPECT_EQ(known.rows[0].bssid, "AA:00:00:00:00:03");

    WIFIService wrong(service.locations(), "not the record password");
    auto unread = app::readKnownWiFi(wrong, saved, "");
    EXPECT_EQ(unread.recordError.message(),
              "The Wi-Fi record file does not open with the record password");
    ASSERT_EQ(unread.rows.size(), 1u);
    EXPECT_EQ(unread.rows[0].ssid, "Office");
}
