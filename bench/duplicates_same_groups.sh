#!/usr/bin/env bash
# Checks that clarimond's file groups equal jdupes' on the same tree: over the non-hidden files
# outside the skipped folder names, each group of either tool reduced to one path per
# (device, inode), groups left with one member dropped (see duplicates_groups.py).
# Usage: bench/duplicates_same_groups.sh [TREE] (default: a generated tree at scale 0.1).
# Needs jdupes (Debian package jdupes); skips with a message when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v jdupes >/dev/null || { echo "jdupes is not installed; nothing checked"; exit 0; }
bin="build/apps/clarimond/clarimond"
[ -x "$bin" ] || scripts/build >/dev/null
work="$(mktemp -d /tmp/clarimond-dupcheck-XXXXXX)"
trap 'rm -rf "$work"' EXIT
tree="${1:-}"
if [ -z "$tree" ]; then
  tree="$work/tree"
  python3 bench/duplicates_make_tree.py "$tree" "${SCALE:-0.1}"
fi
tree="$(cd "$tree" && pwd)"
"$bin" duplicates "$tree" --json > "$work/clarimond.json"
jdupes -r -q -X size+=:512k "$tree" > "$work/jdupes.txt" || true
python3 bench/duplicates_groups.py "$tree" clarimond "$work/clarimond.json" > "$work/a"
python3 bench/duplicates_groups.py "$tree" fdupes "$work/jdupes.txt" > "$work/b"
if diff -q "$work/a" "$work/b" >/dev/null; then
  echo "same groups as jdupes: $(wc -l < "$work/a") groups"
else
  echo "DIFFERENT groups (clarimond <, jdupes >):"; diff "$work/a" "$work/b" | head -20; exit 1
fi
