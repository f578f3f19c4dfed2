/*
 * Writes a shell-script nmcli that compares its whole argument string against fixed cases and
 * prints canned terse output, plus matching /proc/net wireless and route files, and reads back the
 * script's call log. The script writes its log two folders above its own directory, so it has to
 * sit at <root>/usr/bin. Any argument list that matches no case exactly exits 2 with an error, so
 * a change in the arguments the program passes shows up as a failed test.
 */
#include "support/FakeNmcli.h"

#include <sys/stat.h>

#include "platform/fs/FileIO.h"
#include "support/TempDir.h"

namespace clarimond::test {

void installFakeNmcli(const std::string& root) {
    // In the printf strings \\: comes out as \:, the terse escape for a colon inside a field
    // (Home\:Net). The wifi list case takes any --rescan value through its unquoted *, and its
    // output also holds a row with an empty SSID and a line without fields for the parser to cope
    // with.
    const std::string script = R"SH(#!/bin/sh
echo "$*" >> "$(dirname "$0")/../../nmcli.log"
case "$*" in
"-t -f RUNNING general")
  echo running ;;
"-t -f DEVICE,TYPE device")
  printf 'eth0:ethernet\nwlan0:wifi\np2p-dev-wlan0:wifi-p2p\nlo:loopback\n' ;;
"-t -f GENERAL.HWADDR,IP4.ADDRESS device show wlan0")
  printf 'GENERAL.HWADDR:aa\\:bb\\:cc\\:dd\\:ee\\:01\nIP4.ADDRESS[1]:192.168.1.23/24\nIP4.ADDRESS[2]:10.9.9.9/8\n' ;;
"-t -f IN-USE,SSID,BSSID,MODE,CHAN,FREQ,RATE,SIGNAL,SECURITY device wifi list --rescan "*" ifname wlan0")
  printf '*:Home\\:Net:AA\\:BB\\:CC\\:00\\:00\\:01:Infra:36:5180 MHz:540 Mbit/s:80:WPA2\n'
  printf ' :Cafe:AA\\:BB\\:CC\\:00\\:00\\:02:Infra:6:2437 MHz:54 Mbit/s:45:\n'
  printf ' :Office:AA\\:BB\\:CC\\:00\\:00\\:03:Infra:11:2462 MHz:130 Mbit/s:30:WPA2 802.1X\n'
  printf ' ::AA\\:BB\\:CC\\:00\\:00\\:04:Infra:1:2412 MHz:54 Mbit/s:20:WPA1 WPA2\n'
  printf ' :Home\\:Net:AA\\:BB\\:CC\\:00\\:00\\:05:Infra:1:2412 MHz:130 Mbit/s:60:WPA2\n'
  printf 'garbage line without fields\n' ;;
"-t -f NAME,UUID,TYPE connection show")
  printf 'My home:1111-aaaa:802-11-wireless\nOld Cafe:2222-bbbb:802-11-wireless\nWired:3333-cccc:802-3-ethernet\n' ;;
"-t connection show uuid 1111-aaaa")
  printf 'connection.id:My home\nconnection.timestamp:1700000000\n802-11-wireless.ssid:Home\\:Net\n802-11-wireless-security.key-mgmt:wpa-psk\n802-11-wireless-security.psk:\n' ;;
"-t connection show uuid 2222-bbbb")
  printf 'connection.id:Old Cafe\nconnection.timestamp:1600000000\n802-11-wireless.ssid:Old Cafe\n' ;;
"--show-secrets -t connection show uuid 1111-aaaa")
  printf '802-11-wireless.ssid:Home\\:Net\n802-11-wireless-security.key-mgmt:wpa-psk\n802-11-wireless-security.psk:hunter2\n' ;;
"--show-secrets -t connection show uuid 2222-bbbb")
  printf '802-11-wireless.ssid:Old Cafe\n' ;;
*)
  echo "Error: unexpected arguments" >&2; exit 2 ;;
esac
)SH";
    std::string path = writeText(root + "/usr/bin/nmcli", script);
    ::chmod(path.c_str(), 0755);
}

void installFakeProcNet(const std::string& root) {
    // Two header lines come before the single wlan0 row, as in the kernel's file.
    writeText(root + "/proc/net/wireless",
              "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
              " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
              " wlan0: 0000   58.  -52.  -95.        0      0      0      0      0        0\n");
    // Fields are tab-separated. eth0's default route has metric 100, below wlan0's 600, and wlan0
    // has a second row with an all-zero gateway besides its default route.
    writeText(
        root + "/proc/net/route",
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n");
}

// Empty when nmcli was never called.
std::string fakeNmcliLog(const std::string& root) {
    return platform::readWholeFile(root + "/nmcli.log").value_or("");
}

}  // namespace clarimond::test
