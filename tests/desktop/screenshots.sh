#!/usr/bin/env bash
# Saves a picture of every main screen of the desktop window, offscreen, over a small fake
# machine, in English and German at 1100x720 and 800x600 (PAGE-LANG-SIZE.png):
# clarimond-desktop --screenshot PAGE FILE. Fails when a page cannot be shown.
#   tests/desktop/screenshots.sh path/to/clarimond-desktop OUTDIR
set -euo pipefail
app="$1"; out="$2"
mkdir -p "$out"
root=$(mktemp -d); trap 'rm -rf "$root"' EXIT
home="$root/Users/alice"
for a in com.example.editor org.sample.player net.demo.browser; do
  mkdir -p "$home/Library/Caches/$a"; head -c 250000 /dev/zero > "$home/Library/Caches/$a/cache.db"
done
mkdir -p "$home/Library/Logs" "$home/.Trash"; head -c 4000 /dev/zero > "$home/Library/Logs/app.log"
head -c 90000 /dev/zero > "$home/.Trash/old report.pdf"
mkdir -p "$home/Documents/Trip" "$home/Pictures"
head -c 700000 /dev/urandom > "$home/Documents/Trip/beach.jpg"
cp "$home/Documents/Trip/beach.jpg" "$home/Pictures/beach copy.jpg"
# Look-alike pictures: the window's own screenshots, twice each.
shots="$(cd "$(dirname "$0")/../.." && pwd)/docs/screenshots"
mkdir -p "$home/Pictures/Trip"
cp "$shots/junk.png" "$home/Pictures/window.png"; cp "$shots/junk.png" "$home/Pictures/Trip/window copy.png"
cp "$shots/status.png" "$home/Pictures/status.png"; cp "$shots/status.png" "$home/Pictures/status (1).png"
# Large and old files (sparse), untouched for two years.
mkdir -p "$home/Movies" "$home/Downloads"
truncate -s 150M "$home/Movies/holiday.mov"; truncate -s 7M "$home/Downloads/installer.dmg"
truncate -s 200K "$home/Documents/thesis-draft.doc"
touch -d '2 years ago' "$home/Movies/holiday.mov" "$home/Documents/thesis-draft.doc"
touch -d '3 months ago' "$home/Downloads/installer.dmg"
# Applications with leftovers.
app_bundle() {  # PATH IDENTIFIER BYTES VERSION
  mkdir -p "$1/Contents/MacOS"; head -c "$3" /dev/zero > "$1/Contents/MacOS/program"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>%s</string><key>CFBundleShortVersionString</key><string>%s</string></dict></plist>\n' "$2" "$4" > "$1/Contents/Info.plist"
}
app_bundle "$root/Applications/Sketchbook.app" com.example.sketchbook 3000000 2.4.1
app_bundle "$root/Applications/Tiny Timer.app" org.sample.timer 400000 1.0
mkdir -p "$home/Library/Preferences" "$home/Library/Application Support/Sketchbook"
head -c 2000 /dev/zero > "$home/Library/Preferences/com.example.sketchbook.plist"
head -c 800000 /dev/zero > "$home/Library/Application Support/Sketchbook/library.db"
head -c 900000 /dev/urandom > "$home/Documents/report.pdf"
cp "$home/Documents/report.pdf" "$home/Documents/Trip/report (1).pdf"
# A Wi-Fi machine: a stand-in nmcli (it reads nothing from the real network) and /proc/net.
mkdir -p "$root/usr/bin" "$root/proc/net"
cat > "$root/usr/bin/nmcli" <<'NMCLI'
#!/bin/sh
case "$*" in
"-t -f RUNNING general") echo running ;;
"-t -f DEVICE,TYPE device") printf 'wlan0:wifi\n' ;;
"-t -f GENERAL.HWADDR,IP4.ADDRESS device show wlan0")
  printf 'GENERAL.HWADDR:aa\\:bb\\:cc\\:dd\\:ee\\:01\nIP4.ADDRESS[1]:192.168.1.23/24\n' ;;
*"device wifi list"*)
  printf '*:Home:AA\\:BB\\:CC\\:00\\:00\\:01:Infra:36:5180 MHz:540 Mbit/s:80:WPA2\n'
  printf ' :Cafe:AA\\:BB\\:CC\\:00\\:00\\:02:Infra:6:2437 MHz:54 Mbit/s:45:\n'
  printf ' :Office:AA\\:BB\\:CC\\:00\\:00\\:03:Infra:11:2462 MHz:130 Mbit/s:30:WPA2 802.1X\n' ;;
"-t -f NAME,UUID,TYPE connection show") printf 'Home:1111:802-11-wireless\n' ;;
"-t connection show uuid 1111")
  printf 'connection.id:Home\n802-11-wireless.ssid:Home\n802-11-wireless-security.key-mgmt:wpa-psk\n' ;;
*) exit 2 ;;
esac
NMCLI
chmod 755 "$root/usr/bin/nmcli"
printf 'Inter-| sta-|\n face | tus |\n wlan0: 0000   58.  -52.  -95.  0 0 0 0 0 0\n' > "$root/proc/net/wireless"
printf 'Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\nwlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n' > "$root/proc/net/route"
# The Status page's figures: a small /proc of a made-up two-core machine with 8 GB of memory,
# in the formats the kernel writes.
cat > "$root/proc/meminfo" <<'MEMINFO'
MemTotal:        8048576 kB
MemFree:         1204332 kB
MemAvailable:    4630112 kB
Buffers:          210440 kB
Cached:          3012876 kB
SwapCached:            0 kB
Active:          3921004 kB
Inactive:        2301552 kB
Active(anon):    2410116 kB
Inactive(anon):    20348 kB
Active(file):    1510888 kB
Inactive(file):  2281204 kB
Unevictable:           0 kB
Mlocked:               0 kB
SwapTotal:       2097148 kB
SwapFree:        1836028 kB
Dirty:               412 kB
Writeback:             0 kB
AnonPages:       2998240 kB
Mapped:           702112 kB
Shmem:            110284 kB
Slab:             402876 kB
SReclaimable:     288600 kB
SUnreclaim:       114276 kB
PageTables:        40012 kB
MEMINFO
printf '0.42 0.37 0.30 2/412 31337\n' > "$root/proc/loadavg"
printf '93211.52 170044.10\n' > "$root/proc/uptime"
cat > "$root/proc/stat" <<'STAT'
cpu  2015374 1205 604318 16011207 40219 0 21733 0 0 0
cpu0 1008122 611 302601 8004411 20112 0 15021 0 0 0
cpu1 1007252 594 301717 8006796 20107 0 6712 0 0 0
intr 98123112 0 9 0 0 0 0 0 0 1 0 0 0 156 0 0 0
ctxt 201337412
btime 1765540000
processes 412233
procs_running 2
procs_blocked 0
STAT
for cpu in 0 1; do
  printf 'processor\t: %s\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 142\nmodel name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\ncpu MHz\t\t: 1800.000\nphysical id\t: 0\ncore id\t\t: %s\ncpu cores\t: 2\nsiblings\t: 2\n\n' "$cpu" "$cpu"
done > "$root/proc/cpuinfo"
# The disk the Status page shows: the made-up root's own file system, mounted at "/".
mkdir -p "$root/proc/self"
printf '22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n' > "$root/proc/self/mountinfo"
export QT_QPA_PLATFORM=offscreen
# Every page in English and German, at the default size and at a small screen's. A window that
# cannot be given a size is pictured at its default one only.
sizes="1100x720 800x600"
"$app" --help 2>&1 | grep -q -- --window-size || sizes="1100x720"
# The home page is pictured after its scan; "preview" is the Junk page with its clean preview.
pages="home preview junk duplicates similar large-old uninstall privacy hide shred archives info status maintenance network"
for lang in en de; do
  for size in $sizes; do
    size_option=()
    [ "$size" = 1100x720 ] || size_option=(--window-size "$size")
    for page in $pages; do
      file="$out/$page-$lang-$size.png"
      target=(--screenshot "$page")
      [ "$page" = preview ] && target=(--preview --screenshot junk)
      timeout 120 "$app" --layout macos --root "$root" --user alice --lang "$lang" \
        ${size_option[@]+"${size_option[@]}"} "${target[@]}" "$file"
      bytes=$(stat -c %s "$file")
      [ "$bytes" -gt 5000 ] || { echo "screenshot of $page ($lang, $size) is only $bytes bytes" >&2; exit 1; }
    done
  done
done
echo "screenshots in $out"
