#!/usr/bin/env bash
# Compares a system-junk scan with `du -sb` over the same generated tree (about 200,000 files,
# a few levels deep, under a macOS-layout root), and checks that the scan's total equals the
# sum of the file sizes below the scanned locations as find adds them.
# Usage: bench/junk_scan_compare.sh [files] (default 200000). Needs hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
files="${1:-200000}"
bin="build/apps/clarimond/clarimond"
[ -x "$bin" ] || scripts/build >/dev/null
# KEEP_TREE=DIR keeps (or reuses) the generated tree in DIR between runs.
if [ -n "${KEEP_TREE:-}" ]; then
  root="$KEEP_TREE"; mkdir -p "$root"
else
  root="$(mktemp -d /tmp/clarimond-bench-XXXXXX)"
  trap 'rm -rf "$root"' EXIT
fi
caches="$root/Users/bench/Library/Caches"
if [ -d "$caches" ]; then
  echo "reusing the tree under $caches"
else
echo "generating $files files under $caches ..."
/usr/bin/python3 - "$caches" "$files" <<'PY'
import os, sys, random
root, total = sys.argv[1], int(sys.argv[2])
random.seed(7)
apps, subs = 100, 20
per = max(1, total // (apps * subs))
for a in range(apps):
    for s in range(subs):
        d = os.path.join(root, f"com.vendor.app{a}", f"Cache.{s}", "data")
        os.makedirs(d, exist_ok=True)
        for f in range(per):
            with open(os.path.join(d, f"f{f}.bin"), "wb") as fh:
                fh.write(b"x" * random.randint(0, 4096))
PY
fi
expected=$(find "$caches" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')
got=$("$bin" --layout macos --root "$root" --user bench junk scan --json | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["total"])')
echo "find total: $expected   scan total: $got"
[ "$expected" = "$got" ] || { echo "MISMATCH: the scan's total differs from find's"; exit 1; }
sync
hyperfine --warmup 2 --runs 10 --export-json "$root/h.json" \
  -n "du -sb" "du -sb '$caches'" \
  -n "clarimond junk scan" "$bin --layout macos --root '$root' --user bench junk scan --json"
/usr/bin/python3 - "$root/h.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
du, cl = r["du -sb"], r["clarimond junk scan"]
print(f"du -sb: {du*1000:.1f} ms   clarimond: {cl*1000:.1f} ms   ratio clarimond/du = {cl/du:.2f}")
PY
