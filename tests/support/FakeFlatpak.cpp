/*
 * Writes a shell-script flatpak into <root>/usr/bin that serves and edits a tab-separated app list
 * kept at the root, and reads back that list and the script's call log. The script finds both
 * files two folders above its own directory, so it only works when installed at <root>/usr/bin.
 */
#include "support/FakeFlatpak.h"

#include <sys/stat.h>

#include "platform/fs/FileIO.h"
#include "support/TempDir.h"

namespace clarimond::test {

void installFakeFlatpak(const std::string& root, const std::vector<FakeFlatpakApp>& apps) {
    // For uninstall the script takes its last argument as the app ID, so any options before it are
    // ignored; an ID not listed exits 1, and any command other than list or uninstall exits 2.
    const std::string script = R"SH(#!/bin/sh
base="$(dirname "$0")/../.."
echo "$*" >> "$base/flatpak.log"
case "$1" in
list)
  cat "$base/flatpak-apps" ;;
uninstall)
  for id; do last="$id"; done
  if grep -q "^$last	" "$base/flatpak-apps"; then
    grep -v "^$last	" "$base/flatpak-apps" > "$base/flatpak-apps.new"
    mv "$base/flatpak-apps.new" "$base/flatpak-apps"
  else
    echo "error: $last is not installed" >&2; exit 1
  fi ;;
*)
  echo "error: unexpected arguments" >&2; exit 2 ;;
esac
)SH";
    std::string list;
    // The tab right after each ID is what uninstall's grep anchors on, so removing "org.a" leaves
    // a line for "org.a.b" alone.
    for (const auto& a : apps) list += a.id + "\t" + (a.system ? "system" : "user") + "\n";
    writeText(root + "/flatpak-apps", list);
    std::string path = writeText(root + "/usr/bin/flatpak", script);
    ::chmod(path.c_str(), 0755);
}

// Empty until the script has run at least once, since the log is only created by a call.
std::string fakeFlatpakLog(const std::string& root) {
    return platform::readWholeFile(root + "/flatpak.log").value_or("");
}

std::string fakeFlatpakApps(const std::string& root) {
    return platform::readWholeFile(root + "/flatpak-apps").value_or("");
}

}  // namespace clarimond::test
