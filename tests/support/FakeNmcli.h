// A stand-in for NetworkManager's client: a shell script at <root>/usr/bin/nmcli that answers
// the questions the Wi-Fi layer asks with canned terse output, and logs every argument list
// it was given (one line per call) to <root>/nmcli.log.
//
// The machine it describes: interface wlan0 (AA:BB:CC:DD:EE:01, 192.168.1.23/24) connected to
// "Home:Net" (an SSID with a colon, to exercise the escaping); in range also "Cafe" (open),
// "Office" (WPA2 802.1X), a hidden network and "Home:Net" again on a second access point;
// saved profiles "Home:Net" (named "My home", WPA-PSK "hunter2"), "Old Cafe" (open) and an
// ethernet profile.
#pragma once

#include <string>

namespace clarimond::test {

void installFakeNmcli(const std::string& root);
// <root>/proc/net/wireless and <root>/proc/net/route for the same machine (wlan0 at -52 dBm,
// default gateway 192.168.1.1 on wlan0 and 10.0.0.1 on eth0 with a lower metric).
void installFakeProcNet(const std::string& root);
std::string fakeNmcliLog(const std::string& root);

}  // namespace clarimond::test
