// NetworkManager's terse output and the /proc/net tables: network names come from whoever runs
// an access point nearby, so every parser of the Wi-Fi layer takes arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/system/WiFi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace clarimond::platform;
    (void)splitTerseFields(text);
    (void)parseTerseKeyValues(text);
    for (const auto& n : parseWiFiList(text)) (void)securityFromScanFlags(n.ssid);
    (void)securityFromKeyManagement(text);
    (void)parseProcNetWireless(text);
    (void)parseProcNetRouteGateway(text, "wlan0");
    (void)parseRouteGetGateway(text);
    return 0;
}
