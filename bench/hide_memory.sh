#!/usr/bin/env bash
# Peak memory of `clarimond hide add` and `hide restore` on one large file (default 2 GiB), as
# /usr/bin/time reports it (maximum resident set size), beside the file's size: the hide store
# streams RNCryptor v3, so the peak must stay far below the file (goal: under 64 MB for 2 GiB).
# Also checks that the restored file is byte for byte the original.
# Usage: bench/hide_memory.sh [size in MiB] (default 2048). Needs /usr/bin/time (package time).
set -euo pipefail
cd "$(dirname "$0")/.."
mib="${1:-2048}"
bin="build/apps/clarimond/clarimond"
[ -x "$bin" ] || scripts/build >/dev/null
root="$(mktemp -d /tmp/clarimond-hidebench-XXXXXX)"
trap 'rm -rf "$root"' EXIT
docs="$root/Users/bench/Documents"
mkdir -p "$docs"
# Random bytes, so nothing compresses or dedups along the way.
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$docs/video.mov"
want="$(sha256sum <"$docs/video.mov")"
hide() { "$bin" --layout macos --root "$root" --user bench hide "$@"; }
echo 4321 | hide passcode set --passcode-stdin >/dev/null
peak() { # command... ; prints the peak RSS in MiB
  local out; out="$( { /usr/bin/time -f '%M' "$@" <<<4321 >/dev/null; } 2>&1 | tail -n 1 )"
  echo "$((out / 1024))"
}
for kind in hide encrypt; do
  add="$(peak "$bin" --layout macos --root "$root" --user bench hide add --kind "$kind" --passcode-stdin "$docs/video.mov")"
  restore="$(peak "$bin" --layout macos --root "$root" --user bench hide restore --all --passcode-stdin)"
  got="$(sha256sum <"$docs/video.mov")"
  [ "$got" = "$want" ] || { echo "restored bytes differ ($kind)"; exit 1; }
  echo "$kind: ${mib} MiB file, peak RSS: add ${add} MiB, restore ${restore} MiB"
done
