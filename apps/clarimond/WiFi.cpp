// clarimond wifi [info|networks|known|password SSID]: the Wi-Fi connection, nearby networks,
// networks used before, and a saved password when the user asks for it.
#include <iostream>
#include <mutex>

#include "Cli.h"
#include "app/WiFiRows.h"
#include "helper/XPCUtil.h"
#include "network/WIFIInfos.h"
#include "network/WIFIService.h"
#include "network/WiFiInfo.h"
#include "platform/run/Dispatch.h"

namespace clarimond::cli {

namespace {

using nlohmann::json;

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
    auto rows = app::nearbyWiFiRows(networks, info.currentNetworkName());
    if (rows.empty()) {
        std::cout << "No networks in range.\n";
        return kExitOk;
    }
    std::cout << "  " << padded("NETWORK", 32) << padded("BSSID", 19) << padded("SIGNAL", 20)
              << padded("CHANNEL", 9) << "SECURITY\n";
    for (const auto& row : rows) {
        std::string name = row.ssid.empty() ? "(hidden)" : printable(row.ssid);
        std::string signal = std::to_string(row.rssi) + " dBm" + row.signalRating;
        std::cout << (row.connected ? "* " : "  ") << padded(name, 32)
                  << padded(printable(row.bssid), 19) << padded(signal, 20)
                  << padded(std::to_string(row.channel), 9) << row.securityText << "\n";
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
    auto known = app::readKnownWiFi(WIFIService::standard(), saved, info.currentNetworkName());
    if (known.recordError) fail(readable(known.recordError.message()));
    for (const auto& row : known.rows)
        doc["known"].push_back({{"ssid", row.ssid},
                                {"security", securityJson(row.security)},
                                {"saved", row.saved},
                                {"recorded", row.recorded},
                                {"connected", row.connected}});
    if (asJson) {
        std::cout << jsonText(doc) << "\n";
        return kExitOk;
    }
    if (known.rows.empty()) {
        std::cout << "No networks used before.\n";
        return kExitOk;
    }
    std::cout << "  " << padded("NETWORK", 32) << padded("SECURITY", 22) << "SOURCE\n";
    for (const auto& row : known.rows) {
        std::string source = row.saved ? "saved" : "";
        if (row.recorded) source += source.empty() ? "record" : ", record";
        std::cout << (row.connected ? "* " : "  ") << padded(printable(row.ssid), 32)
                  << padded(row.securityText, 22) << source << "\n";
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
    platform::Error error = WIFIService::standard().updatePassword(info, row);
    if (error.code == platform::ErrorCode::NotFound) {
        fail(readable(error.message()) + ": no saved password for \"" + ssid +
             "\" (not a saved network, or NetworkManager refused the secret)");
        return kExitFailure;
    }
    if (error) fail(readable(error.message()));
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
