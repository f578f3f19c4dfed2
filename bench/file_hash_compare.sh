#!/usr/bin/env bash
# FileHash (MD5 and SHA-512) against md5sum and sha512sum on the same 1 GB file, warm cache,
# in one run: prints hyperfine's table for each pair, the read speeds and FileHash's speed as a
# share of the peer's (the goal: at least 90%). The digests are checked to agree first.
# Usage: bench/file_hash_compare.sh [SIZE_MB] (default 1024). Needs hyperfine; builds
# file_hash_bench (CLARIMOND_BENCH=ON) when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb="${1:-1024}"
bin="build/bench/file_hash_bench"
[ -x "$bin" ] || { cmake -S . -B build -DCLARIMOND_BENCH=ON >/dev/null &&
                   cmake --build build --target file_hash_bench >/dev/null; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file="$work/data.bin"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$file"

for alg in md5 sha512; do
  peer="${alg}sum"
  ours="$("$bin" "$alg" "$file" | cut -d' ' -f1)"
  theirs="$("$peer" "$file" | cut -d' ' -f1)"
  [ "$ours" = "$theirs" ] || { echo "digests differ for $alg: $ours vs $theirs" >&2; exit 1; }
  hyperfine --warmup 1 --runs 5 --export-json "$work/$alg.json" \
    -n "FileHash $alg" "$bin $alg $file" -n "$peer" "$peer $file"
  python3 - "$work/$alg.json" "$size_mb" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
mb = float(sys.argv[2])
ours, peer = r[0]["mean"], r[1]["mean"]
print(f"{r[0]['command']}: {mb / ours:.0f} MB/s   {r[1]['command']}: {mb / peer:.0f} MB/s   "
      f"FileHash reads at {100 * peer / ours:.0f}% of the peer's speed")
PY
done
