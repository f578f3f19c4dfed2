#!/usr/bin/env bash
# Compares a privacy scan of a Chrome History holding 100,000 visits (Chrome's own schema,
# under a macOS-layout root) with the sqlite3 command running the scan's visit query on the same
# file, and checks that the scan lists every visit. Goal: at most twice sqlite3's time.
# Usage: bench/privacy_scan_compare.sh [visits] (default 100000). Needs hyperfine and sqlite3.
set -euo pipefail
cd "$(dirname "$0")/.."
visits="${1:-100000}"
bin="build/apps/clarimond/clarimond"
[ -x "$bin" ] || scripts/build >/dev/null
root="$(mktemp -d /tmp/clarimond-privacy-bench-XXXXXX)"
trap 'rm -rf "$root"' EXIT
profile="$root/Users/bench/Library/Application Support/Google/Chrome/Default"
mkdir -p "$profile"
history="$profile/History"
echo "generating $visits visits in $history ..."
/usr/bin/python3 - "$history" "$visits" tests/privacy/fixtures/chrome_history.sql <<'PY'
import sqlite3, sys, random
path, total, schema = sys.argv[1], int(sys.argv[2]), open(sys.argv[3]).read()
random.seed(7)
db = sqlite3.connect(path)
db.executescript(schema)
pages = max(1, total // 5)
base = (1700000000 + 11644473600) * 1000000
db.executemany("insert into urls(id, url, title, visit_count, last_visit_time) values (?,?,?,5,?)",
               ((i, f"https://site{i % 997}.example/page/{i}", f"Page {i} - a title of some length",
                 base + i) for i in range(1, pages + 1)))
db.executemany("insert into visits(url, visit_time, transition, visit_duration) values (?,?,?,?)",
               ((random.randint(1, pages), base + v * 1000, 805306368, random.randint(0, 10**7))
                for v in range(total)))
db.commit()
PY
query="select * from visits inner join urls on visits.url = urls.id"
count=$("$bin" --layout macos --root "$root" --user bench privacy scan --json |
  /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["categories"][0]["details"][0]["children"]))')
echo "visits in the scan: $count"
[ "$count" = "$visits" ] || { echo "MISMATCH: the scan lists $count visits, not $visits"; exit 1; }
sync
hyperfine --warmup 2 --runs 10 --export-json "$root/h.json" \
  -n "sqlite3" "sqlite3 '$history' '$query' > /dev/null" \
  -n "clarimond privacy scan" "$bin --layout macos --root '$root' --user bench privacy scan > /dev/null"
/usr/bin/python3 - "$root/h.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
sq, cl = r["sqlite3"], r["clarimond privacy scan"]
print(f"sqlite3: {sq*1000:.1f} ms   clarimond: {cl*1000:.1f} ms   ratio clarimond/sqlite3 = {cl/sq:.2f}")
sys.exit(0 if cl <= 2 * sq else 1)
PY
