// Type 16: the known-network sweep. Answers the networks saved on this machine as
// SSID -> [security kind], never their secrets: a client that may read a secret asks
// NetworkManager itself, which applies its own authorisation. False when NetworkManager does
// not answer.
#include "Operations.h"
#include "helper/HelperProtocol.h"
#include "platform/system/WiFi.h"

namespace clarimond::helper {

using platform::PlistValue;

namespace {

OperationResult sweepWifi(const OperationRequest& request) {
    OperationResult result;
    auto backend = platform::makeSystemWiFiBackend(helperLayout(request.options));
    if (!backend->isRunning()) return result;
    result.ok = true;
    for (const auto& network : backend->savedNetworks()) {
        bool seen = false;
        for (const auto& [ssid, _] : result.folders) seen = seen || ssid == network.ssid;
        if (seen) continue;
        result.folders.emplace_back(
            network.ssid,
            PlistValue(PlistValue::Array{PlistValue(static_cast<long long>(network.security))}));
    }
    return result;
}

}  // namespace

CLARIMOND_HELPER_OPERATION(kHelperWifiSweep, sweepWifi);

}  // namespace clarimond::helper
