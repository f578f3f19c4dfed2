#!/usr/bin/env bash
# Times `clarimond uninstall list` on a generated Mac (300 applications by default, two thirds
# with leftovers in the Library folders, 3,000 unrelated Library entries, 20,000 documents) with
# hyperfine, next to two floors: find reading the same folders once (the Applications folder and
# the home folder to depth 6, bundles not entered), which lists every application and passes
# every leftover location on the way; and du sizing every bundle and the whole Library.
# KEEP_TREE=1 keeps the generated tree.
# Usage: bench/uninstall_compare.sh [applications]. Needs hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
apps="${1:-300}"
bin="$(pwd)/build/apps/clarimond/clarimond"
[ -x "$bin" ] || scripts/build >/dev/null
root="$(mktemp -d /tmp/clarimond-uninstall-XXXXXX)"
[ -n "${KEEP_TREE:-}" ] || trap 'rm -rf "$root"' EXIT
echo "tree: $root"
home="$root/Users/bench"
lib="$home/Library"
/usr/bin/python3 - "$root" "$home" "$apps" <<'PY'
import os, random, sys
root, home, total = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(17)
lib = os.path.join(home, "Library")
def file(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)
for i in range(total):
    name, ident = f"App{i:03d}", f"com.vendor{i % 40}.App{i:03d}"
    where = os.path.join(root, "Applications") if i % 5 else os.path.join(home, "Downloads")
    bundle = os.path.join(where, name + ".app")
    file(os.path.join(bundle, "Contents/MacOS", name), 200000)
    for k in range(30):
        file(os.path.join(bundle, "Contents/Resources", f"r{k}.dat"), 4000)
    with open(os.path.join(bundle, "Contents/Info.plist"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                f'<key>CFBundleIdentifier</key><string>{ident}</string></dict></plist>\n')
    if i % 3:
        file(os.path.join(lib, "Preferences", ident + ".plist"), 3000)
        for k in range(20):
            file(os.path.join(lib, "Application Support", name, f"s{k}.db"), 10000)
        file(os.path.join(lib, "Containers", ident, "Data/state"), 5000)
        file(os.path.join(lib, "Saved Application State", ident + ".savedState/windows"), 800)
for k in range(3000):
    folder = random.choice(["Preferences", "Application Support", "LaunchAgents", "Containers"])
    file(os.path.join(lib, folder, f"org.other{k}.thing"), 100)
for k in range(20000):
    file(os.path.join(home, "Documents", f"d{k % 50}", f"doc{k}.txt"), 100)
PY
listed=$("$bin" --layout macos --root "$root" --user bench uninstall list --json |
  /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["categories"]))')
echo "applications listed: $listed of $apps"
hyperfine --warmup 2 --runs "${RUNS:-10}" -N \
  -n "clarimond uninstall list" \
  "$bin --layout macos --root $root --user bench uninstall list" \
  -n "find (floor of the search: the same folders read once)" \
  "find $root/Applications $home -maxdepth 6 -name *.app -prune -print" \
  -n "du -s (floor of the sizing: every bundle and the whole Library)" \
  "du -s $root/Applications $home/Downloads $lib"
