#!/usr/bin/env bash
# The disk breakdown of `clarimond status` measures the applications (/usr and /opt on Linux)
# on every run. Compares one-shot `clarimond status --json` (which waits for that measurement)
# with `du -sb /usr /opt` on the same machine, warm cache, and prints both totals.
# Usage: bench/status_disk_compare.sh. Needs hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="build/apps/clarimond/clarimond"
[ -x "$bin" ] || scripts/build >/dev/null
dirs=()
for d in /usr /opt; do [ -d "$d" ] && dirs+=("$d"); done
hyperfine --warmup 1 --runs 5 \
  "$bin status --json" \
  "du -sb ${dirs[*]}"
echo "du: $(du -sbc "${dirs[@]}" | tail -n 1 | cut -f1) bytes"
"$bin" status --json | /usr/bin/python3 -c '
import json, sys
d = json.load(sys.stdin)["startupVolume"]["distribution"]
print("clarimond Apps:", next(e["bytes"] for e in d if e["name"] == "Apps"), "bytes")'
