#!/usr/bin/env bash
# The whole similar-image scan (walk, decode, hash, group) over a generated folder of
# multi-megapixel JPEGs, against the single-core difference-hash rate of the same pictures
# (ours, and the Pillow draft-mode reference of bench/image_hash_compare.sh) in the same run.
# Goal: the whole scan reaches at least 1.8 times our single-core hash rate on two cores.
#
#   bench/similar_scan_compare.sh             COUNT=300 pictures
#   BUILD_DIR=build-x COUNT=100 bench/similar_scan_compare.sh
#
# Needs /usr/bin/python3 with python3-pil. The pictures are shared with the image-hash
# benchmark ($PICTURES, default /tmp/clarimond-image-hash).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
count="${COUNT:-300}"
root="${PICTURES:-/tmp/clarimond-image-hash}"
dir="$root/baseline"
python=/usr/bin/python3

cmake --build "$build" --target image_hash_bench clarimond >/dev/null
bench="$build/bench/image_hash_bench"
clarimond="$build/apps/clarimond/clarimond"

if [ ! -f "$dir/.complete-$count" ]; then
    rm -rf "$dir"
    echo "generating $count pictures in $dir ..." >&2
    "$bench" --generate "$dir" "$count"
    touch "$dir/.complete-$count"
fi
cat "$dir"/*.jpg >/dev/null  # every side reads from the page cache

# Pictures per second of wall-clock time on one thread (median of 3 passes): the scan is timed
# by the clock too, so both see the same machine.
single=$(CLARIMOND_BENCH_PICTURES="$dir" "$bench" --benchmark_filter='BM_DifferenceHash' \
    --benchmark_format=json 2>/dev/null | "$python" -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
print(sorted(b["pictures"] / (b["real_time"] * scale[b["time_unit"]]) for b in runs)[len(runs) // 2])')

pillow=$("$python" - "$dir" <<'PY'
import os, sys, time
from PIL import Image

def dhash(path):
    with Image.open(path) as img:
        img.draft("L", (9, 8))
        small = img.convert("L").resize((9, 8), Image.LANCZOS)
        px = list(small.getdata())
    return sum(1 << i for i in range(64) if px[(i // 8) * 9 + i % 8] > px[(i // 8) * 9 + i % 8 + 1])

folder = sys.argv[1]
files = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".jpg"))
start = time.perf_counter()
for f in files:
    dhash(f)
print(len(files) / (time.perf_counter() - start))
PY
)

# The whole scan, as a user runs it (median of 3 runs), and the processors it kept busy
# (processor time over wall-clock time).
read -r scan busy < <("$python" - "$clarimond" "$dir" <<'PY'
import json, resource, subprocess, sys, time
runs = []
for _ in range(3):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    out = subprocess.run([sys.argv[1], "similar", sys.argv[2], "--json"], check=True,
                         capture_output=True, text=True).stdout
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    runs.append((json.loads(out)["pictures"] / elapsed, cpu / elapsed))
print(*sorted(runs)[1])
PY
)

"$python" -c "
s, p, w, b = float('$single'), float('$pillow'), float('$scan'), float('$busy')
print(f'similar scan, $count JPEGs of 3-12 megapixels, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)')
print(f'  hash, one thread:   clarimond {s:7.1f}/s   pillow-draft {p:7.1f}/s')
print(f'  whole scan:         clarimond {w:7.1f}/s   = {w / s:4.2f}x our one-thread rate (goal 1.8x), {w / p:4.2f}x pillow')
print(f'  processors busy during the scan: {b:4.2f}')"
