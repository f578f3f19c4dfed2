// The application's own record of Wi-Fi networks: a property list
//   {"WIFI": [{"SSID": s, "Password": p, "isShowPassword": b, "MacAddress": m}, ...]}
// kept encrypted (RNCryptor's password format) in "wifiInfo.plist" under Application Support
// + "/" + the bundle identifier. The file starts as a copy of the bundle's "WIFI.plist", kept in
// the same encrypted form. The record password is a setting (product name +
// "WIFIRecordPassword") whose default is kDefaultPassword.
//
// The decrypted record lives only in memory: nothing plain is ever written to disk.
// Every operation returns a platform::Error whose message is the screen's text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper/DeleteFilesProgressProtocol.h"
#include "network/WIFIInfos.h"
#include "network/WiFiInfo.h"
#include "platform/core/Error.h"
#include "platform/formats/Plist.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"

namespace clarimond {

struct WIFILocations {
    std::string supportFolder;                // Application Support + "/" + bundle identifier
    std::string recordPath;                   // supportFolder + "/wifiInfo.plist"
    std::optional<std::string> templatePath;  // the bundle's "WIFI.plist"

    static WIFILocations make(const platform::Layout& layout, const platform::Bundle& bundle);
    static WIFILocations standard();  // the running layout and the main bundle
};

class WIFIService {
  public:
    static constexpr const char* kDefaultsKeySuffix = "WIFIRecordPassword";
    static constexpr const char* kDefaultPassword = "Clarimond WIFI Record";
    // The module index of the known-network refresh (helper type 16).
    static constexpr int64_t kRefreshModuleIndex = -1;

    static std::string recordPassword(const platform::UserDefaults& defaults,
                                      const std::string& productName);

    WIFIService(WIFILocations locations, std::string password);
    // The running layout, the main bundle and the password setting of the standard defaults.
    static WIFIService standard();

    const WIFILocations& locations() const { return locations_; }
    bool recordExists() const;

    // Creates the record file from the bundle's template unless it exists. Messages:
    // "App no WIFI plist file", "Create Application Support Dictonary Fail",
    // "Create WIFI plist Fail".
    platform::Error setUp() const;
    // The record dictionary, or nullopt with the error.
    std::optional<platform::PlistValue> loadRecord(platform::Error* error = nullptr) const;
    // The record's entries as rows (kind history).
    std::vector<WIFIInfos::Row> load(platform::Error* error = nullptr) const;
    // Encrypts the record and writes it over the record file; "Create Encrypt File fail".
    platform::Error save(const platform::PlistValue& record) const;
    // Sets "MacAddress", "Password" and "isShowPassword" of the entry with that SSID (adding
    // an entry when there is none), then saves.
    platform::Error update(const std::string& ssid, const std::string& macAddress,
                           const std::string& password, bool isShowPassword) const;
    // Removes the entry with that SSID, then saves. Removing an absent entry is no error.
    platform::Error remove(const std::string& ssid) const;

    // Reads the row's saved password and records it. "Update Error" (code NotFound) when the
    // network has no saved secret; the row and the record are then unchanged.
    static constexpr const char* kNoSecretMessage = "Update Error";
    platform::Error updatePassword(const WiFiInfo& info, WIFIInfos::wifiCateogry& row) const;

    // Asks the helper to sweep the known networks (type 16, empty dictionary, module index -1);
    // receiver gets the reply.
    static void refreshKnownNetworks(std::shared_ptr<DeleteFilesProgressProtocol> receiver);
    // The networks of the helper's reply: SSID -> [security].
    static std::vector<platform::SavedWiFiNetwork> knownNetworksFromReply(
        const platform::PlistValue::Dict& folders);

  private:
    platform::Error saveEntries(platform::PlistValue record) const;
    WIFILocations locations_;
    std::string password_;
};

}  // namespace clarimond
