#!/usr/bin/env bash
# Difference hash speed, pictures per second per core: our decoder (image_hash_bench, one
# thread) against a Pillow difference hash that uses draft mode (decode at 1/8 size in grey,
# resize to 9 × 8, compare neighbours), on the same generated JPEGs in the same run.
#
#   bench/image_hash_compare.sh            COUNT=300 baseline JPEGs, plus PROGRESSIVE=60 progressive
#   BUILD_DIR=build-x COUNT=100 bench/image_hash_compare.sh
#
# Needs /usr/bin/python3 with python3-pil (scripts/bootstrap installs it). The pictures are
# kept in $PICTURES (default /tmp/clarimond-image-hash) for later runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
count="${COUNT:-300}"
progressive="${PROGRESSIVE:-60}"
root="${PICTURES:-/tmp/clarimond-image-hash}"
python=/usr/bin/python3

cmake --build "$build" --target image_hash_bench >/dev/null
bench="$build/bench/image_hash_bench"

make_set() {  # dir count [--progressive]
    if [ ! -f "$1/.complete-$2" ]; then
        rm -rf "$1"
        echo "generating $2 pictures in $1 ..." >&2
        "$bench" --generate "$1" "$2" ${3:-}
        touch "$1/.complete-$2"
    fi
    cat "$1"/*.jpg >/dev/null  # both sides read from the page cache
}

ours() {  # dir -> pictures/s on one thread (median of 3 passes)
    CLARIMOND_BENCH_PICTURES="$1" "$bench" --benchmark_filter='BM_DifferenceHash' --benchmark_format=json 2>/dev/null |
        "$python" -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
rates = sorted(b["items_per_second"] for b in runs)
print(rates[len(rates) // 2])'
}

pillow() {  # dir -> pictures/s on one thread (median of 3 passes)
    "$python" - "$1" <<'PY'
import os, sys, time
from PIL import Image

def dhash(path):
    with Image.open(path) as img:
        img.draft("L", (9, 8))
        small = img.convert("L").resize((9, 8), Image.LANCZOS)
        px = list(small.getdata())
    value = 0
    for row in range(8):
        for col in range(8):
            value = (value << 1) | (px[row * 9 + col] > px[row * 9 + col + 1])
    return value

folder = sys.argv[1]
files = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".jpg"))
rates = []
for _ in range(3):
    start = time.perf_counter()
    for f in files:
        dhash(f)
    rates.append(len(files) / (time.perf_counter() - start))
print(sorted(rates)[1])
PY
}

compare() {  # label dir
    local o p
    o=$(ours "$2")
    p=$(pillow "$2")
    "$python" -c "
import sys
o, p = float('$o'), float('$p')
print(f'{sys.argv[1]:<24} clarimond {o:8.1f}/s/core   pillow-draft {p:8.1f}/s/core   ratio {o / p:5.2f}x')" "$1"
}

make_set "$root/baseline" "$count"
[ "$progressive" -gt 0 ] && make_set "$root/progressive" "$progressive" --progressive
size=$(du -sh "$root/baseline" | cut -f1)
echo "difference hash 9x8, one core each, $count baseline JPEGs ($size), 3-12 megapixels"
compare "baseline JPEG" "$root/baseline"
[ "$progressive" -gt 0 ] && compare "progressive JPEG ($progressive)" "$root/progressive"
exit 0
