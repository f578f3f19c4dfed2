// The encrypted record file of Wi-Fi networks, in the bundle's template and the user's copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "network/WIFIService.h"
#include "platform/formats/crypto/RNCryptor.h"
#include "platform/fs/FileIO.h"
#include "support/TempDir.h"

using namespace clarimond;
using platform::PlistValue;
using platform::RNCryptor;
using test::TempDir;

namespace {

const std::string kBundle = CLARIMOND_SOURCE_DIR "/resources";

// Default member initializers run in declaration order, so tmp must stay first: layout uses its
// path, and locations uses layout and bundle.
struct Machine {
    TempDir tmp;
    platform::Layout layout = platform::Layout::macOS(tmp.path(), "alice");
    platform::Bundle bundle{kBundle};
    WIFILocations locations = WIFILocations::make(layout, bundle);
};

// It returns nullopt when the file cannot be read, when decryption fails (a wrong password or
// damaged data), or when the plaintext is not a valid plist.
std::optional<PlistValue> decryptFile(const std::string& path, const std::string& password) {
    auto bytes = platform::readWholeFile(path);
    if (!bytes) return std::nullopt;
    auto plain = RNCryptor::decrypt(*bytes, password);
    return plain ? PlistValue::parse(*plain) : std::nullopt;
}

}  // namespace

TEST(WIFIServiceTest, TheBundledTemplateOpensWithTheDefaultPassword) {
    auto path = platform::Bundle(kBundle).pathForResource("WIFI", "plist");
    ASSERT_TRUE(path);
    auto record = decryptFile(*path, WIFIService::kDefaultPassword);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->get("WIFI"));
    // The template holds a WIFI key whose array is empty.
    EXPECT_TRUE(record->get("WIFI")->asArray()->empty());
}

TEST(WIFIServiceTest, RecordRoundTripInTheEncryptedFormat) {
    Machine m;
    EXPECT_EQ(m.locations.recordPath, m.tmp.path() +
                                          "/Users/alice/Library/Application Support/"
                                          "com.clarimond.Clarimond/wifiInfo.plist");
    WIFIService service(m.locations, WIFIService::kDefaultPassword);
    // An empty message means success throughout these tests.
    ASSERT_EQ(service.setUp().message(), "");
    EXPECT_TRUE(service.load().empty());

    ASSERT_EQ(service.update("Home", "AA:00:00:00:00:01", "hunter2", true).message(), "");
    ASSERT_EQ(service.update("Cafe", "AA:00:00:00:00:02", "", false).message(), "");
    // The third update matches the first by SSID and replaces its MAC, password and show flag. The
    // record still holds two entries, with Home at index 0.
    ASSERT_EQ(service.update("Home", "AA:00:00:00:00:09", "hunter3", false).message(),
              "");  // by SSID

    auto bytes = platform::readWholeFile(m.locations.recordPath);
    ASSERT_TRUE(bytes);
    ASSERT_GT(bytes->size(), RNCryptor::kHeaderSize + RNCryptor::kHMACSize);
    EXPECT_EQ((*bytes)[0], 3);  // version
    EXPECT_EQ((*bytes)[1], 1);  // password-based
    // The plaintext passwords must not appear in the encrypted bytes.
    EXPECT_EQ(bytes->find("hunter"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(m.locations.recordPath.c_str(), &st), 0);
    // The record is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto record = decryptFile(m.locations.recordPath, WIFIService::kDefaultPassword);
    ASSERT_TRUE(record);
    const auto& entries = *record->get("WIFI")->asArray();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].get("SSID")->asString(), "Home");
    EXPECT_EQ(entries[0].get("Password")->asString(), "hunter3");
    EXPECT_EQ(entries[0].get("isShowPassword")->asBool(), false);
    EXPECT_EQ(entries[0].get("MacAddress")->asString(), "AA:00:00:00:00:09");

    auto rows = service.load();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->ssid, "Cafe");
    EXPECT_EQ(rows[1]->macAddress, "AA:00:00:00:00:02");

    ASSERT_EQ(service.remove("Home").message(), "");
    // Removing an SSID that is not in the record still succeeds.
    ASSERT_EQ(service.remove("Nowhere").message(), "");
    rows = service.load();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->ssid, "Cafe");
    // Nothing plain was left beside the record.
    EXPECT_EQ(platform::directoryEntryNames(m.locations.supportFolder),
              std::vector<std::string>{"wifiInfo.plist"});
}

TEST(WIFIServiceTest, ThePasswordIsASetting) {
    Machine m;
    platform::UserDefaults defaults(m.tmp / "defaults.plist");
    // With nothing stored, the record password falls back to kDefaultPassword.
    EXPECT_EQ(WIFIService::recordPassword(defaults, "Clarimond"), WIFIService::kDefaultPassword);
    defaults.set("ClarimondWIFIRecordPassword", "my own");
    ASSERT_EQ(WIFIService::recordPassword(defaults, "Clarimond"), "my own");

    WIFIService service(m.locations, "my own");
    // The record is created for the password this service was given.
    ASSERT_EQ(service.setUp().message(), "");  // the template is re-encrypted for the setting
    ASSERT_EQ(service.update("Home", "", "pw", true).message(), "");
    EXPECT_TRUE(decryptFile(m.locations.recordPath, "my own"));
    // The record opens only with the password it was written for.
    EXPECT_FALSE(decryptFile(m.locations.recordPath, WIFIService::kDefaultPassword));

    platform::Error error;
    WIFIService wrong(m.locations, "not it");
    EXPECT_TRUE(wrong.load(&error).empty());
    // With a wrong password, load returns no rows and reports the failure through error.
    EXPECT_TRUE(error);
    EXPECT_NE(wrong.update("Home", "", "x", true).message(), "");
    EXPECT_EQ(service.load().size(), 1u);  // a wrong password changed nothing
}

TEST(WIFIServiceTest, SetUpFailures) {
    Machine m;
    auto noTemplate = m.locations;
    noTemplate.templatePath.reset();
    // A missing template makes setUp fail with this message.
    EXPECT_EQ(WIFIService(noTemplate, "p").setUp().message(), "App no WIFI plist file");

    // A file where the support folder should be.
    test::writeText(m.locations.supportFolder, "in the way");
    EXPECT_EQ(WIFIService(m.locations, WIFIService::kDefaultPassword).setUp().message(),
              "Create Application Support Dictonary Fail");
    // Application Support holds only the blocking file, so setUp created nothing next to it.
    EXPECT_TRUE(platform::directoryEntryNames(m.tmp.path() + "/Users/alice/Library/"
                                                             "Application Support")
                    .size() == 1);
}

TEST(WIFIServiceTest, UpdatingAPasswordNeedsASavedSecret) {
    Machine m;
    auto fake = std::make_shared<platform::FakeWiFiBackend>();
    fake->passwords = {{"Home", "hunter2"}};
    WiFiInfo info(fake);
    WIFIService service(m.locations, WIFIService::kDefaultPassword);

    WIFIInfos::wifiCateogry missing;
    missing.ssid = "Cafe";
    // No password is saved for Cafe, so the call fails with NotFound, leaves password empty and
    // writes no record.
    EXPECT_EQ(service.updatePassword(info, missing).message(), "Update Error");
    EXPECT_EQ(service.updatePassword(info, missing).code, platform::ErrorCode::NotFound);
    EXPECT_EQ(missing.password, "");
    EXPECT_FALSE(service.recordExists());

    WIFIInfos::wifiCateogry home;
    home.ssid = "Home";
    home.macAddress = "AA:00:00:00:00:01";
    // With a saved secret, the call fills in the password, turns isShowPassword on and writes the
    // entry to the record.
    ASSERT_EQ(service.updatePassword(info, home).message(), "");
    EXPECT_EQ(home.password, "hunter2");
    EXPECT_TRUE(home.isShowPassword);
    auto rows = service.load();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->password, "hunter2");
    EXPECT_TRUE(rows[0]->isShowPassword);
}

TEST(WIFIServiceTest, KnownNetworksFromTheHelpersReply) {
    PlistValue::Dict reply;
    reply.emplace_back("Home", PlistValue(PlistValue::Array{PlistValue(4)}));
    reply.emplace_back("Odd", PlistValue("not a list"));
    // Each key becomes one network, in reply order. A value that is not an array still yields an
    // entry, with kWiFiSecurityNone.
    auto known = WIFIService::knownNetworksFromReply(reply);
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].ssid, "Home");
    EXPECT_EQ(known[0].security, platform::kWiFiSecurityWPA2Personal);
    EXPECT_EQ(known[1].security, platform::kWiFiSecurityNone);
}
