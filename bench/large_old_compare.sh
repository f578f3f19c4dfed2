#!/usr/bin/env bash
# Compares the large-and-old scan with
#   find HOME -path HOME/Library -prune -o -type f -size +64k -print
# on one generated home folder (200,000 files by default, a seventh of them under Library, sizes
# and ages spread over every threshold; big files are sparse), with hyperfine. Checks first
# that both find the same files above 5 MiB.
# Usage: bench/large_old_compare.sh [files] (default 200000). Needs hyperfine.
# KEEP_TREE=DIR keeps (or reuses) the generated tree in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
files="${1:-200000}"
bin="$(pwd)/build/apps/clarimond/clarimond"
[ -x "$bin" ] || scripts/build >/dev/null
if [ -n "${KEEP_TREE:-}" ]; then
  root="$KEEP_TREE"; mkdir -p "$root"
else
  root="$(mktemp -d /tmp/clarimond-largeold-XXXXXX)"
  trap 'rm -rf "$root"' EXIT
fi
home="$root/Users/bench"
if [ -d "$home" ]; then
  echo "reusing the tree under $home"
else
  echo "generating $files files under $home ..."
  /usr/bin/python3 - "$home" "$files" <<'PY'
import os, random, sys, time
home, total = sys.argv[1], int(sys.argv[2])
random.seed(16)
now = time.time()
day = 86400
tops = ["Documents", "Downloads", "Movies", "Music", "Pictures", "Projects", "Library"]
made = 0
while made < total:
    top = random.choice(tops)
    d = os.path.join(home, top, f"d{random.randrange(60)}", f"s{random.randrange(20)}")
    os.makedirs(d, exist_ok=True)
    for _ in range(50):
        r = random.random()
        if r < 0.85:
            size = random.randrange(0, 60000)            # never a candidate
        elif r < 0.97:
            size = random.randrange(70000, 5000000)      # a candidate when old enough
        else:
            size = random.randrange(6000000, 300000000)  # always a candidate
        p = os.path.join(d, f"f{made}.bin")
        with open(p, "wb") as fh:
            fh.truncate(size)
        age = random.choice([0, 10, 45, 200, 400, 1500]) * day
        os.utime(p, (now - age, now - age))
        made += 1
PY
fi
echo "$(find "$home" -type f | wc -l) files"

# Same big files: the scan's two size categories against find's files above 5 MiB.
ours=$("$bin" --layout macos --root "$root" --user bench large-old --json |
  /usr/bin/python3 -c 'import json,sys
j=json.load(sys.stdin); c=j["categories"]
print(len(c[0]["details"]) + len(c[1]["details"]))')
theirs=$(find "$home" -path "$home/Library" -prune -o -type f -size +5120k -print | wc -l)
echo "files above 5 MiB: scan $ours, find $theirs"
[ "$ours" = "$theirs" ] || { echo "DIFFERENT"; exit 1; }

hyperfine --warmup 2 --runs "${RUNS:-10}" -N \
  -n "clarimond large-old --json" \
  "$bin --layout macos --root $root --user bench large-old --json" \
  -n "clarimond large-old" \
  "$bin --layout macos --root $root --user bench large-old" \
  -n "find -size +64k" \
  "find $home -path $home/Library -prune -o -type f -size +64k -print"
