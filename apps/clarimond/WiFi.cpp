// clarimond wifi [info|networks|known|password SSID]: the Wi-Fi connection, nearby networks,
// networks used before, and a saved password when the user asks for it.
#include <iostream>
#include <mutex>

#include "Cli.h"
#include "helper/XPCUtil.h"
#include "network/WIFIInfos.h"
#include "network/WIFIService.h"
#include "network/WiFiInfo.h"
#include "platform/run/Dispatch.h"

namespace clarimond::cli {

namespace {

using nlohmann::json;
using platform::WiFiNetwork;

constexpr const char* kNoNetworkManager = "Wi-Fi: NetworkManager is not running";

// Network names are chosen by whoever runs an access point: escaped as every name is, so a
// terminal escape in one never reaches the terminal.
std::string printable(const std::string& text) { return escapeForTerminal(text); }

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

json securityJson(int64_t security) {
    return {{"value", security == platform::kWiFiSecurityUnknown ? json(nullptr) : json(security)},
            {"description", WiFiInfo::securityDescription(security)}};
}

json interfaceJson(const platform::WiFiInterfaceInfo& i) {
    return {{"name", i.name},
            {"hardwareAddress", i.hardwareAddress},
            {"ssid", i.ssid},
            {"bssid", i.bssid},
            {"rssi", i.rssi ? json(*i.rssi) : json(nullptr)},
            {"noise", i.noise ? json(*i.noise) : json(nullptr)},
            {"security", securityJson(i.security)},
            {"channel", i.channel},
            {"channelBand", WiFiInfo::channelBandDescription(i.channelBand)},
            {"channelWidth", WiFiInfo::channelWidthDescription(i.channelWidth)},
            {"phyMode", WiFiInfo::phyModeDescription(i.phyMode)},
            {"interfaceMode", WiFiInfo::interfaceModeDescription(i.interfaceMode)},
            {"transmitRate", i.transmitRate},
            {"ipv4Address", i.ipv4Address},
            {"subnetMask", i.subnetMask}};
}

// Without NetworkManager: the message, and for --json the same document with empty lists.
int notRunning(bool asJson, json document) {
    if (asJson) std::cout << jsonText(document) << "\n";
    fail(kNoNetworkManager);
    return kExitFailure;
}

int runInfo(bool asJson) {
    WiFiInfo info;
    json doc = {{"networkManager", info.networkManagerRunning()},
                {"interfaces", json::array()},
                {"rows", json::array()}};
    if (!info.networkManagerRunning()) return notRunning(asJson, doc);
    auto rows = info.connectionRows();
    if (asJson) {
        for (const auto& i : info.interfaces) doc["interfaces"].push_back(interfaceJson(i));
        for (const auto& [label, value] : rows)
            doc["rows"].push_back({{"label", label}, {"value", value}});
        std::cout << jsonText(doc) << "\n";
        return kExitOk;
    }
    if (info.interfaces.empty()) {
        std::cout << "No Wi-Fi interface (Wi-Fi is off or there is no Wi-Fi hardware).\n";
        return kExitOk;
    }
    for (const auto& [label, value] : rows)
        std::cout << padded(label, 14) << printable(value) << "\n";
    for (const auto& i : info.interfaces) {
        std::cout << "\n" << padded("Interface", 14) << printable(i.name) << "\n";
        if (i.ssid.empty()) {
            std::cout << padded("Network", 14) << "not connected\n";
            continue;
        }
        std::cout << padded("Network", 14) << printable(i.ssid) << " (" << printable(i.bssid)
                  << ")\n"
                  << padded("Security", 14) << WiFiInfo::securityDescription(i.security) << "\n"
                  << padded("Channel", 14) << i.channel << " ("
                  << WiFiInfo::channelBandDescription(i.channelBand) << ", "
                  << WiFiInfo::channelWidthDescription(i.channelWidth) << ")\n"
                  << padded("Mode", 14) << WiFiInfo::interfaceModeDescription(i.interfaceMode)
                  << "\n";
        if (!i.transmitRate.empty())
            std::cout << padded("Rate", 14) << printable(i.transmitRate) << "\n";
        if (i.noise) std::cout << padded("Noise", 14) << *i.noise << " dBm\n";
    }
    return kExitOk;
}

int runNetworks(bool asJson) {
    WiFiInfo info;
    json doc = {{"networkManager", info.networkManagerRunning()}, {"networks", json::array()}};
    if (!info.networkManagerRunning()) return notRunning(asJson, doc);
    auto networks = info.nearbyNetworks();
    WIFIInfos lists;
    lists.setNearby(networks, info.currentNetworkName());
    if (asJson) {
        for (const auto& n : networks)
            doc["networks"].push_back(
                {{"ssid", n.ssid},
                 {"bssid", n.bssid},
                 {"rssi", n.rssi},
                 {"signalPercent", n.signalPercent},
                 {"channel", n.channel},
                 {"frequency", n.frequency},
                 {"channelBand", WiFiInfo::channelBandDescription(n.channelBand)},
                 {"security", securityJson(n.security)},
                 {"rate", n.rate},
                 {"inUse", n.inUse}});
        std::cout << jsonText(doc) << "\n";
        return kExitOk;
    }
    if (lists.nearybyWIFICategory.empty()) {
        std::cout << "No networks in range.\n";
        return kExitOk;
    }
    std::cout << "  " << padded("NETWORK", 32) << padded("BSSID", 19) << padded("SIGNAL", 20)
              << padded("CHANNEL", 9) << "SECURITY\n";
    // One row per network name, as the lists keep them; the figures of its first sighting.
    for (const auto& row : lists.nearybyWIFICategory) {
        const WiFiNetwork* n = nullptr;
        for (const auto& candidate : networks)
            if (candidate.ssid == row->ssid) {
                n = &candidate;
                break;
            }
        if (!n) continue;
        std::string name = row->ssid.empty() ? "(hidden)" : printable(row->ssid);
        std::string signal = std::to_string(n->rssi) + " dBm" + WiFiInfo::signalRating(n->rssi);
        std::cout << (row->isConnect ? "* " : "  ") << padded(name, 32)
                  << padded(printable(n->bssid), 19) << padded(signal, 20)
                  << padded(std::to_string(n->channel), 9)
                  << WiFiInfo::securityDescription(n->security) << "\n";
    }
    return kExitOk;
}

int runKnown(bool asJson, bool sweep) {
    WiFiInfo info;
    json doc = {{"networkManager", info.networkManagerRunning()}, {"known", json::array()}};
    if (!info.networkManagerRunning()) return notRunning(asJson, doc);
    std::vector<platform::SavedWiFiNetwork> saved;
    if (sweep) {
        auto done = helperCall([](auto r) { WIFIService::refreshKnownNetworks(r); },
                               WIFIService::kRefreshModuleIndex);
        const auto* answer = done.results.reply(WIFIService::kRefreshModuleIndex);
        if (!done.error.empty() || !answer || !answer->ok) {
            fail("the known-network sweep failed" + (done.error.empty() ? "" : ": " + done.error));
            return kExitFailure;
        }
        saved = WIFIService::knownNetworksFromReply(answer->folders);
    } else {
        saved = info.savedNetworks();
    }
    auto service = WIFIService::standard();
    std::string message;
    std::vector<WIFIInfos::Row> records;
    if (service.recordExists()) {
        records = service.load(&message);
        if (!message.empty()) fail(readable(message));
    }
    WIFIInfos lists;
    lists.setHistory(records, saved, info.currentNetworkName());
    for (const auto& row : lists.historyWIFICategory) {
        bool isSaved = false, inRecord = false;
        for (const auto& s : saved) isSaved = isSaved || s.ssid == row->ssid;
        for (const auto& r : records) inRecord = inRecord || r->ssid == row->ssid;
        doc["known"].push_back({{"ssid", row->ssid},
                                {"security", securityJson(row->security)},
                                {"saved", isSaved},
                                {"recorded", inRecord},
                                {"connected", row->isConnect}});
    }
    if (asJson) {
        std::cout << jsonText(doc) << "\n";
        return kExitOk;
    }
    if (lists.historyWIFICategory.empty()) {
        std::cout << "No networks used before.\n";
        return kExitOk;
    }
    std::cout << "  " << padded("NETWORK", 32) << padded("SECURITY", 22) << "SOURCE\n";
    for (const auto& entry : doc["known"]) {
        std::string source = entry["saved"].get<bool>() ? "saved" : "";
        if (entry["recorded"].get<bool>()) source += source.empty() ? "record" : ", record";
        std::cout << (entry["connected"].get<bool>() ? "* " : "  ")
                  << padded(printable(entry["ssid"].get<std::string>()), 32)
                  << padded(entry["security"]["description"].get<std::string>(), 22) << source
                  << "\n";
    }
    std::cout << "Passwords are shown only on request: clarimond wifi password NAME\n";
    return kExitOk;
}

int runPassword(bool asJson, const std::string& ssid) {
    WiFiInfo info;
    json doc = {{"networkManager", info.networkManagerRunning()}, {"ssid", ssid}};
    if (!info.networkManagerRunning()) return notRunning(asJson, doc);
    WIFIInfos::wifiCateogry row;
    row.ssid = ssid;
    for (const auto& n : info.nearbyNetworks())
        if (n.ssid == ssid) {
            row.macAddress = n.bssid;
            break;
        }
    // The record remembers the password the user chose to see, as the screens do.
    std::string message = WIFIService::standard().updatePassword(info, row);
    if (message == "Update Error") {
        fail(readable(message) + ": no saved password for \"" + ssid +
             "\" (not a saved network, or NetworkManager refused the secret)");
        return kExitFailure;
    }
    if (!message.empty()) fail(readable(message));
    if (asJson) {
        doc["password"] = row.password;
        std::cout << jsonText(doc) << "\n";
    } else {
        std::cout << printable(row.password) << "\n";
    }
    return kExitOk;
}

}  // namespace

void registerWiFi(CLI::App& app, const Runner& run) {
    auto* wifi = app.add_subcommand(
        "wifi", "Wi-Fi connection, nearby networks, networks used before, saved passwords");
    auto asJson = std::make_shared<bool>(false);
    wifi->add_flag("--json", *asJson, "Print one JSON document");
    auto* info = wifi->add_subcommand("info", "The connection: name, addresses, signal (default)");
    auto* networks = wifi->add_subcommand("networks", "Networks in range");
    auto* known = wifi->add_subcommand("known", "Networks used before (no passwords)");
    auto sweep = std::make_shared<bool>(false);
    known->add_flag("--sweep", *sweep,
                    "Ask the privileged helper for the machine's saved networks");
    auto* password = wifi->add_subcommand("password", "Show the saved password of a network");
    auto ssid = std::make_shared<std::string>();
    password->add_option("SSID", *ssid, "Network name")->required();
    for (auto* sub : {info, networks, known, password}) sub->add_flag("--json", *asJson);
    wifi->require_subcommand(0, 1);
    info->callback([=] { run([=] { return runInfo(*asJson); }); });
    networks->callback([=] { run([=] { return runNetworks(*asJson); }); });
    known->callback([=] {
        run([=] {
            installInterruptHandler();
            return runKnown(*asJson, *sweep);
        });
    });
    password->callback([=] { run([=] { return runPassword(*asJson, *ssid); }); });
    wifi->callback([=] {
        if (wifi->get_subcommands().empty()) run([=] { return runInfo(*asJson); });
    });
}

CLARIMOND_COMMAND(90, "wifi", registerWiFi);

}  // namespace clarimond::cli
