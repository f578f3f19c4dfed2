/*
 * Wraps a Wi-Fi backend. The constructor checks once whether the backend is running and, if it is,
 * copies the details of each interface the backend names into interfaces. The address, signal and
 * network-name queries read that snapshot. nearbyNetworks, gateway and the saved-password calls go
 * back to the backend on each call. connectionRows gathers the snapshot queries and the gateway
 * into the labelled rows of the information panel. The static description functions map the
 * backend's numeric codes to display texts and fall back to a default for any code outside their
 * table.
 */
#include "network/WiFiInfo.h"

#include <array>

namespace clarimond {

using platform::WiFiBackend;

WiFiInfo::WiFiInfo(std::shared_ptr<WiFiBackend> backend) : backend_(std::move(backend)) {
    // A null backend counts as not running. running_ is fixed here, so later calls never see the
    // backend start or stop.
    running_ = backend_ && backend_->isRunning();
    if (!running_) return;
    // A name whose interfaceInfo gives nothing is skipped, so interfaces can be shorter than the
    // name list.
    for (const auto& name : backend_->interfaceNames())
        if (auto info = backend_->interfaceInfo(name)) interfaces.push_back(std::move(*info));
}

std::string WiFiInfo::hardwareAddress() const {
    // Only the first interface is read, even when a later one has an address and the first has
    // none.
    return interfaces.empty() ? std::string() : interfaces.front().hardwareAddress;
}

std::optional<int> WiFiInfo::rssi() const {
    return interfaces.empty() ? std::nullopt : interfaces.front().rssi;
}

std::vector<platform::WiFiNetwork> WiFiInfo::nearbyNetworks() const {
    std::vector<platform::WiFiNetwork> all;
    for (const auto& i : interfaces) {
        // Each interface is scanned in turn and the results are concatenated, so a network seen
        // from two interfaces appears twice. With no interfaces, nothing is scanned and the result
        // is empty.
        auto found = backend_->scan(i.name);
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

std::string WiFiInfo::currentNetworkName() const {
    for (const auto& i : interfaces)
        if (!i.ssid.empty()) return i.ssid;
    return {};
}

std::string WiFiInfo::localAddress() const {
    for (const auto& i : interfaces)
        if (!i.ipv4Address.empty()) return i.ipv4Address;
    return {};
}

std::string WiFiInfo::subnetMask() const {
    // Takes the mask from the same interface localAddress picks (the first one with an IPv4
    // address), so both rows describe one interface. That mask may itself be empty.
    for (const auto& i : interfaces)
        if (!i.ipv4Address.empty()) return i.subnetMask;
    return {};
}

// Asks the backend on every call and checks only for a null backend, not running_.
std::string WiFiInfo::gateway() const { return backend_ ? backend_->defaultGateway() : ""; }

std::optional<std::string> WiFiInfo::findSavedPassword(const std::string& ssid) const {
    // An empty ssid, or a backend that was not running at construction, gives nullopt without
    // asking the backend.
    if (!running_ || ssid.empty()) return std::nullopt;
    return backend_->savedPassword(ssid);
}

std::string WiFiInfo::savedPassword(const std::string& ssid) const {
    // Use findSavedPassword when a missing password must be told apart from a password that is the
    // text "Error".
    return findSavedPassword(ssid).value_or("Error");
}

std::vector<platform::SavedWiFiNetwork> WiFiInfo::savedNetworks() const {
    return running_ ? backend_->savedNetworks() : std::vector<platform::SavedWiFiNetwork>{};
}

std::vector<std::pair<std::string, std::string>> WiFiInfo::connectionRows() const {
    std::string name = currentNetworkName();
    std::string signal;
    // Signal stays empty without an RSSI. For example, -65 gives "-65 dBm (Good)".
    if (auto r = rssi()) signal = std::to_string(*r) + " dBm" + signalRating(*r);
    std::string route = gateway();
    // Only the name and gateway rows get a placeholder when empty; the other rows are shown empty.
    return {{"WiFi Name", name.empty() ? "Unkown" : name},
            {"Mac Address", hardwareAddress()},
            {"Signal", signal},
            {"Subnet Mask", subnetMask()},
            {"Gateway", route.empty() ? "Unkown" : route},
            {"IP Address", localAddress()}};
}

std::string WiFiInfo::signalRating(int64_t rssi) {
    if (rssi >= -79) return " (Good)";
    if (rssi >= -149) return " (Not Good)";
    return " (Bad)";
}

std::string WiFiInfo::phyModeDescription(int64_t mode) {
    static constexpr std::array<const char*, 5> texts = {"802.11a", "802.11b", "802.11g", "802.11n",
                                                         "802.11ac"};
    // Codes are 1-based here: 1 gives 802.11a and 5 gives 802.11ac. Zero, negatives and anything
    // above 5 give "none".
    return mode >= 1 && mode <= 5 ? texts[static_cast<size_t>(mode - 1)] : "none";
}

std::string WiFiInfo::interfaceModeDescription(int64_t mode) {
    static constexpr std::array<const char*, 3> texts = {"none", "Station", "Adhoc"};
    return mode >= 0 && mode <= 2 ? texts[static_cast<size_t>(mode)] : "none";
}

std::string WiFiInfo::securityDescription(int64_t security) {
    static constexpr std::array<const char*, 11> texts = {
        "none",      "WEP",         "WPA Personal",   "WPA Personal Mixed",   "WPA2 Personal",
        "Personal",  "Dynamic WEP", "WPA Enterprise", "WPA Enterprise Mixed", "WPA2 Enterprise",
        "Enterprise"};
    // The unknown constant is checked before the table, so it maps to "unknown" whatever its
    // value. Any other code outside 0..10 gets the separate fallback text below.
    if (security == platform::kWiFiSecurityUnknown) return "unknown";
    if (security >= 0 && security <= 10) return texts[static_cast<size_t>(security)];
    return "Unkown";
}

std::string WiFiInfo::channelBandDescription(int64_t band) {
    static constexpr std::array<const char*, 3> texts = {"unknown", "2 GHz", "5 Ghz"};
    return band >= 0 && band <= 2 ? texts[static_cast<size_t>(band)] : "unknown";
}

std::string WiFiInfo::channelWidthDescription(int64_t width) {
    static constexpr std::array<const char*, 5> texts = {"unknown", "20 MHz", "40 MHz", "80 MHz",
                                                         "160 MHz"};
    return width >= 0 && width <= 4 ? texts[static_cast<size_t>(width)] : "unknown";
}

std::vector<int64_t> WiFiInfo::allSecurityValues() {
    std::vector<int64_t> values;
    // This matches the 0..10 range of the securityDescription table, so each value listed here has
    // a text there.
    for (int64_t v = 0; v <= 10; ++v) values.push_back(v);
    values.push_back(platform::kWiFiSecurityUnknown);
    return values;
}

}  // namespace clarimond
