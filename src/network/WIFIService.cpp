#include "network/WIFIService.h"

#include "helper/HelperProtocol.h"
#include "helper/XPCUtil.h"
#include "platform/formats/crypto/RNCryptor.h"
#include "platform/fs/FileIO.h"
#include "platform/fs/FileSystem.h"

namespace clarimond {

using platform::Error;
using platform::PlistValue;
using platform::RNCryptor;

namespace {

constexpr const char* kRecordKey = "WIFI";
constexpr const char* kUnreadable = "The Wi-Fi record file cannot be read";

PlistValue entriesOf(const PlistValue& record) {
    const PlistValue* list = record.get(kRecordKey);
    return list && list->isArray() ? *list : PlistValue::array();
}

std::string text(const PlistValue& entry, const char* key) {
    const PlistValue* v = entry.get(key);
    return v ? v->asString().value_or("") : "";
}

}  // namespace

WIFILocations WIFILocations::make(const platform::Layout& layout, const platform::Bundle& bundle) {
    WIFILocations l;
    l.supportFolder = layout.applicationSupport() + "/" + bundle.bundleIdentifier();
    l.recordPath = l.supportFolder + "/wifiInfo.plist";
    l.templatePath = bundle.pathForResource("WIFI", "plist");
    return l;
}

WIFILocations WIFILocations::standard() {
    return make(platform::Layout::current(), platform::Bundle::main());
}

std::string WIFIService::recordPassword(const platform::UserDefaults& defaults,
                                        const std::string& productName) {
    auto value = defaults.string(productName + kDefaultsKeySuffix);
    return value && !value->empty() ? *value : kDefaultPassword;
}

WIFIService::WIFIService(WIFILocations locations, std::string password)
    : locations_(std::move(locations)), password_(std::move(password)) {}

WIFIService WIFIService::standard() {
    return WIFIService(
        WIFILocations::standard(),
        recordPassword(platform::UserDefaults::standard(), platform::Bundle::main().productName()));
}

bool WIFIService::recordExists() const { return platform::fileExists(locations_.recordPath); }

Error WIFIService::setUp() const {
    std::optional<std::string> bytes;
    if (locations_.templatePath) bytes = platform::readWholeFile(*locations_.templatePath);
    if (!bytes) return Error::because("App no WIFI plist file");
    if (!platform::makeDirectories(locations_.supportFolder, 0700))
        return Error::because("Create Application Support Dictonary Fail");
    if (recordExists()) return {};
    // The template is kept under the default password; a record password set by the user
    // re-encrypts the copy so that it opens with the setting.
    if (!RNCryptor::decrypt(*bytes, password_)) {
        auto plain = RNCryptor::decrypt(*bytes, kDefaultPassword);
        auto again = plain ? RNCryptor::encrypt(*plain, password_) : std::nullopt;
        if (!again) return Error::because("Create WIFI plist Fail");
        bytes = std::move(again);
    }
    if (!platform::writeFileAtomically(locations_.recordPath, *bytes, 0600).empty())
        return Error::because("Create WIFI plist Fail");
    return {};
}

std::optional<PlistValue> WIFIService::loadRecord(Error* error) const {
    auto fail = [&](const char* why) -> std::optional<PlistValue> {
        if (error) *error = Error::because(why);
        return std::nullopt;
    };
    auto bytes = platform::readWholeFile(locations_.recordPath);
    if (!bytes) return fail(kUnreadable);
    auto plain = RNCryptor::decrypt(*bytes, password_);
    if (!plain) return fail("The Wi-Fi record file does not open with the record password");
    auto record = PlistValue::parse(*plain);
    if (!record || !record->isDict()) return fail(kUnreadable);
    if (error) *error = {};
    return record;
}

std::vector<WIFIInfos::Row> WIFIService::load(Error* error) const {
    std::vector<WIFIInfos::Row> rows;
    auto record = loadRecord(error);
    if (!record) return rows;
    const PlistValue entries = entriesOf(*record);
    for (const auto& entry : *entries.asArray()) {
        if (!entry.isDict()) continue;
        auto row = std::make_shared<WIFIInfos::wifiCateogry>();
        row->ssid = text(entry, "SSID");
        row->password = text(entry, "Password");
        const PlistValue* show = entry.get("isShowPassword");
        row->isShowPassword = show && show->asBool().value_or(false);
        row->macAddress = text(entry, "MacAddress");
        row->kind = WIFIInfos::kHistory;
        rows.push_back(std::move(row));
    }
    return rows;
}

Error WIFIService::save(const PlistValue& record) const {
    auto encrypted = RNCryptor::encrypt(record.toXML(), password_);
    if (!encrypted) return Error::because("Create Encrypt File fail");
    if (!platform::makeDirectories(locations_.supportFolder, 0700))
        return Error::because("Create Encrypt File fail");
    if (!platform::writeFileAtomically(locations_.recordPath, *encrypted, 0600).empty())
        return Error::because("Create Encrypt File fail");
    return {};
}

Error WIFIService::saveEntries(PlistValue record) const { return save(record); }

Error WIFIService::update(const std::string& ssid, const std::string& macAddress,
                          const std::string& password, bool isShowPassword) const {
    if (!recordExists())
        if (auto e = setUp()) return e;
    Error error;
    auto record = loadRecord(&error);
    if (!record) return error;
    PlistValue entries = entriesOf(*record);
    PlistValue* match = nullptr;
    for (auto& entry : *entries.asArray())
        if (entry.isDict() && text(entry, "SSID") == ssid) {
            match = &entry;
            break;
        }
    if (!match) {
        PlistValue entry = PlistValue::dict();
        entry.set("SSID", ssid);
        entries.append(std::move(entry));
        match = &entries.asArray()->back();
    }
    match->set("MacAddress", macAddress);
    match->set("Password", password);
    match->set("isShowPassword", isShowPassword);
    record->set(kRecordKey, std::move(entries));
    return saveEntries(std::move(*record));
}

Error WIFIService::remove(const std::string& ssid) const {
    if (!recordExists()) return {};
    Error error;
    auto record = loadRecord(&error);
    if (!record) return error;
    PlistValue entries = entriesOf(*record);
    auto& list = *entries.asArray();
    std::erase_if(list, [&](const PlistValue& e) { return e.isDict() && text(e, "SSID") == ssid; });
    record->set(kRecordKey, std::move(entries));
    return saveEntries(std::move(*record));
}

Error WIFIService::updatePassword(const WiFiInfo& info, WIFIInfos::wifiCateogry& row) const {
    auto secret = info.findSavedPassword(row.ssid);
    if (!secret) return Error::because(kNoSecretMessage, platform::ErrorCode::NotFound);
    if (auto e = update(row.ssid, row.macAddress, *secret, true)) return e;
    row.password = *secret;
    row.isShowPassword = true;
    return {};
}

void WIFIService::refreshKnownNetworks(std::shared_ptr<DeleteFilesProgressProtocol> receiver) {
    XPCUtil::shared().operationWithFolder({}, std::move(receiver), kHelperWifiSweep,
                                          kRefreshModuleIndex);
}

std::vector<platform::SavedWiFiNetwork> WIFIService::knownNetworksFromReply(
    const PlistValue::Dict& folders) {
    std::vector<platform::SavedWiFiNetwork> out;
    for (const auto& [ssid, value] : folders) {
        platform::SavedWiFiNetwork n;
        n.ssid = ssid;
        if (const auto* a = value.asArray(); a && !a->empty())
            n.security = a->front().asInteger().value_or(platform::kWiFiSecurityUnknown);
        out.push_back(std::move(n));
    }
    return out;
}

}  // namespace clarimond
