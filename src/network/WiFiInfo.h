// The Wi-Fi wrapper: the interfaces of the machine and what the screens ask of them (hardware
// address, signal, nearby networks, current network, addresses, gateway, saved passwords),
// and the description texts of the values shown in the information panel.
//
// Created per screen (or command) and dropped with it. Every query may block on a tool; call
// them off the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/WiFi.h"

namespace clarimond {

class WiFiInfo {
  public:
    // Takes the interface of each name the backend reports (none when NetworkManager is not
    // running or Wi-Fi is off).
    explicit WiFiInfo(std::shared_ptr<platform::WiFiBackend> backend = platform::wifiBackend());

    std::vector<platform::WiFiInterfaceInfo> interfaces;

    bool networkManagerRunning() const { return running_; }

    // Of the first interface; empty (or nullopt) without one.
    std::string hardwareAddress() const;
    std::optional<int> rssi() const;
    // The networks a scan sees on every interface.
    std::vector<platform::WiFiNetwork> nearbyNetworks() const;
    // The name of the network in use; empty when none.
    std::string currentNetworkName() const;
    // IPv4 address and subnet mask of the Wi-Fi interface; empty when none.
    std::string localAddress() const;
    std::string subnetMask() const;
    // The default route's gateway; empty when not found.
    std::string gateway() const;
    // The saved password of a network; "Error" when nothing can be read.
    std::string savedPassword(const std::string& ssid) const;
    // nullopt when no saved network has that name or its secret cannot be read.
    std::optional<std::string> findSavedPassword(const std::string& ssid) const;
    std::vector<platform::SavedWiFiNetwork> savedNetworks() const;

    // The information rows: "WiFi Name", "Mac Address", "Signal", "Subnet Mask", "Gateway",
    // "IP Address".
    std::vector<std::pair<std::string, std::string>> connectionRows() const;

    // " (Good)" from -79 dBm up, " (Not Good)" from -149 to -80, " (Bad)" below -149.
    static std::string signalRating(int64_t rssi);
    static std::string phyModeDescription(int64_t mode);
    static std::string interfaceModeDescription(int64_t mode);
    static std::string securityDescription(int64_t security);
    static std::string channelBandDescription(int64_t band);
    static std::string channelWidthDescription(int64_t width);
    // 0 to 10, then the unknown value: the order the security menu shows.
    static std::vector<int64_t> allSecurityValues();

  private:
    std::shared_ptr<platform::WiFiBackend> backend_;
    bool running_ = false;
};

}  // namespace clarimond
