// Wi-Fi: the wireless interfaces, their current network and signal, nearby networks, the
// networks saved on this machine and their secrets, the default gateway.
//
// The real backend asks NetworkManager through its command-line client (nmcli, terse output,
// run with an argument array), reads the signal level from <proc>/net/wireless and the default
// route from <proc>/net/route. On the macOS layout the gateway comes from "route get default"
// and saved passwords from the keychain tool, as the layout names them.
//
// Everything nmcli prints is treated as untrusted: network names are chosen by whoever runs
// an access point nearby, so the parsers accept any bytes and drop malformed lines.
//
// A backend is used from one thread at a time; the process-wide one may be replaced (tests).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system/Layout.h"

namespace clarimond::platform {

// Security kinds, numbered as the records and the description tables number them.
enum WiFiSecurity : int64_t {
    kWiFiSecurityNone = 0,
    kWiFiSecurityWEP = 1,
    kWiFiSecurityWPAPersonal = 2,
    kWiFiSecurityWPAPersonalMixed = 3,
    kWiFiSecurityWPA2Personal = 4,
    kWiFiSecurityPersonal = 5,
    kWiFiSecurityDynamicWEP = 6,
    kWiFiSecurityWPAEnterprise = 7,
    kWiFiSecurityWPAEnterpriseMixed = 8,
    kWiFiSecurityWPA2Enterprise = 9,
    kWiFiSecurityEnterprise = 10,
    kWiFiSecurityWPA3Personal = 11,
    kWiFiSecurityWPA3Enterprise = 12,
    kWiFiSecurityWPA3Transition = 13,
    kWiFiSecurityOWE = 14,
    kWiFiSecurityUnknown = std::numeric_limits<int64_t>::max(),
};

// Interface modes and channel bands in the same numbering.
enum WiFiInterfaceMode : int { kWiFiModeNone = 0, kWiFiModeStation = 1, kWiFiModeAdhoc = 2 };
enum WiFiChannelBand : int {
    kWiFiBandUnknown = 0,
    kWiFiBand2GHz = 1,
    kWiFiBand5GHz = 2,
    kWiFiBand6GHz = 3,
};

// One network seen by a scan.
struct WiFiNetwork {
    std::string ssid;   // empty for a hidden network
    std::string bssid;  // access point hardware address, upper case "AA:BB:CC:DD:EE:FF"
    int signalPercent = 0;
    int rssi = 0;  // dBm, estimated from the signal percentage
    int channel = 0;
    int frequency = 0;  // MHz
    int channelBand = kWiFiBandUnknown;
    int interfaceMode = kWiFiModeNone;
    int64_t security = kWiFiSecurityNone;
    std::string rate;  // as NetworkManager reports it ("130 Mbit/s")
    bool inUse = false;
};

// One wireless interface and the network it is on.
struct WiFiInterfaceInfo {
    std::string name;  // "wlan0"
    std::string hardwareAddress;
    std::string ssid;  // current network; empty when not connected
    std::string bssid;
    std::optional<int> rssi;   // dBm
    std::optional<int> noise;  // dBm
    int64_t security = kWiFiSecurityNone;
    int channel = 0;
    int channelBand = kWiFiBandUnknown;
    int channelWidth = 0;  // 0 unknown (NetworkManager does not report it)
    int phyMode = 0;       // 0 none (NetworkManager does not report it)
    int interfaceMode = kWiFiModeNone;
    std::string transmitRate;
    std::string ipv4Address;  // empty when none
    std::string subnetMask;
};

// A network saved on this machine (a NetworkManager connection profile), without its secret.
struct SavedWiFiNetwork {
    std::string ssid;            // the profile's 802-11-wireless.ssid
    std::string connectionName;  // the profile's own name, which may differ from the SSID
    std::string uuid;
    int64_t security = kWiFiSecurityNone;
};

class WiFiBackend {
  public:
    virtual ~WiFiBackend() = default;
    // Whether NetworkManager answers.
    virtual bool isRunning() = 0;
    // The wireless interfaces by name; empty with Wi-Fi hardware off or absent.
    virtual std::vector<std::string> interfaceNames() = 0;
    virtual std::optional<WiFiInterfaceInfo> interfaceInfo(const std::string& name) = 0;
    // The networks a scan of the interface sees, strongest first as reported.
    virtual std::vector<WiFiNetwork> scan(const std::string& name) = 0;
    virtual std::vector<SavedWiFiNetwork> savedNetworks() = 0;
    // The saved secret of the network named ssid ("" for an open network); nullopt when no
    // saved network has that name or its secret cannot be read (refused by polkit, say).
    virtual std::optional<std::string> savedPassword(const std::string& ssid) = 0;
    // The default route's gateway address; empty when there is none.
    virtual std::string defaultGateway() = 0;
};

// The real backend for a layout (nmcli, <proc>/net, the layout's route and keychain tools).
std::shared_ptr<WiFiBackend> makeSystemWiFiBackend(const Layout& layout);

// A scripted backend for tests: answers from its fields.
class FakeWiFiBackend : public WiFiBackend {
  public:
    bool running = true;
    std::vector<WiFiInterfaceInfo> interfaces;
    std::vector<WiFiNetwork> networks;
    std::vector<SavedWiFiNetwork> saved;
    std::vector<std::pair<std::string, std::string>> passwords;  // ssid -> secret
    std::string gateway;

    bool isRunning() override { return running; }
    std::vector<std::string> interfaceNames() override;
    std::optional<WiFiInterfaceInfo> interfaceInfo(const std::string& name) override;
    std::vector<WiFiNetwork> scan(const std::string& name) override;
    std::vector<SavedWiFiNetwork> savedNetworks() override;
    std::optional<std::string> savedPassword(const std::string& ssid) override;
    std::string defaultGateway() override { return gateway; }
};

// The process's backend: the one set, else the system backend of the running layout.
std::shared_ptr<WiFiBackend> wifiBackend();
// Replaces it (tests); null returns to the system backend.
void setWiFiBackend(std::shared_ptr<WiFiBackend> backend);

// ---- Parsers of what the tools print (exposed for tests and fuzzing) ----

// One line of nmcli's terse output split at unescaped ':' with "\:" and "\\" unescaped.
std::vector<std::string> splitTerseFields(std::string_view line);
// "KEY:value" lines of terse "show" output; the value is unescaped. Lines without ':' are
// dropped.
std::vector<std::pair<std::string, std::string>> parseTerseKeyValues(std::string_view text);
// The lines of "nmcli -t -f IN-USE,SSID,BSSID,MODE,CHAN,FREQ,RATE,SIGNAL,SECURITY device wifi
// list"; lines with another number of fields are dropped.
std::vector<WiFiNetwork> parseWiFiList(std::string_view text);
// Security from the scan's SECURITY field ("WPA1 WPA2", "WPA2 802.1X", "WEP", "" ...).
int64_t securityFromScanFlags(std::string_view flags);
// Security from a profile's 802-11-wireless-security.key-mgmt ("wpa-psk", "sae", "wpa-eap",
// "none" (static WEP), "ieee8021x" (dynamic WEP), "owe", "" (open)).
int64_t securityFromKeyManagement(std::string_view keyManagement);
// NetworkManager's signal percentage back to dBm (its inverse mapping over -100..-40 dBm).
int rssiFromSignalPercent(int percent);
int channelBandOfFrequency(int megahertz);
// "255.255.255.0" from 24; empty outside 0..32.
std::string subnetMaskFromPrefix(int prefix);

struct WirelessLevel {
    std::string interface;
    int level = 0;  // dBm
    int noise = 0;  // dBm
};
// <proc>/net/wireless: the link level and noise of each interface.
std::vector<WirelessLevel> parseProcNetWireless(std::string_view text);
// <proc>/net/route: the gateway of the default route (of preferredInterface when it has one,
// else the one with the lowest metric); empty when none.
std::string parseProcNetRouteGateway(std::string_view text,
                                     const std::string& preferredInterface = {});
// Output of "route get default": the text after ": " on the line containing "gateway".
std::string parseRouteGetGateway(std::string_view text);

}  // namespace clarimond::platform
