#!/usr/bin/env bash
# Duplicates at scale, in one hyperfine run per question, on one generated tree:
#   - clarimond duplicates --min-size 1 (with and without --json) against jdupes, rdfind and
#     rmlint, after checking that clarimond's groups equal jdupes' by inode (over the files
#     clarimond searches: no hidden items, no package contents; see duplicates_groups.py);
#   - clarimond large-old against find -size +64k;
#   - the junk scan's walk (the same tree as a Caches folder) against du -sb.
# Then each duplicate finder's peak memory (one run under /usr/bin/time).
# Usage: bench/duplicates_scale_compare.sh [FILES] [--small]
#   FILES defaults to 1,000,000, with a home folder's spread of sizes (most under 16 KB, a tail
#   of sparse files up to 1 GB: about 10 KB a file on disk); --small makes FILES files of
#   100 B - 20 KB instead (the 200,000-file case). Takes long at a million: not for CI.
# Environment: TREE=DIR keeps (or reuses) the tree; RUNS (default 3); PEERS (default
# "jdupes rdfind rmlint": rmlint takes minutes per run at these counts).
# Needs hyperfine, jdupes, rdfind, rmlint (scripts/bootstrap --bench installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
files="${1:-1000000}"
shape="--tail"
[ "${2:-}" = "--small" ] && shape=""
runs="${RUNS:-3}"
peers="${PEERS:-jdupes rdfind rmlint}"
bin="$(pwd)/build/apps/clarimond/clarimond"
[ -x "$bin" ] || scripts/build --target clarimond >/dev/null
export CLARIMOND_BUNDLE="${CLARIMOND_BUNDLE:-$(pwd)/resources}"
work="$(mktemp -d /tmp/clarimond-dupscale-XXXXXX)"
if [ -n "${TREE:-}" ]; then
  root="$TREE"
  trap 'rm -rf "$work"' EXIT
else
  root="$work/root"
  trap 'rm -rf "$work"' EXIT
fi
home="$root/Users/bench"
tree="$home/Documents/tree"
caches="$home/Library/Caches"
# The junk-scan part moves the tree under Library/Caches; a kept tree may be found there.
[ -d "$caches/tree" ] && mv "$caches/tree" "$tree"
if [ ! -d "$tree" ]; then
  need_kb=$(( files * 12 + 2 * 1024 * 1024 ))
  free_kb=$(df -Pk "$(dirname "$work")" | awk 'NR == 2 {print $4}')
  if [ "$free_kb" -lt "$need_kb" ]; then
    echo "not enough free space: $((free_kb / 1024)) MB free, about $((need_kb / 1024)) MB needed" >&2
    exit 1
  fi
  echo "generating $files files under $tree ..."
  mkdir -p "$(dirname "$tree")" "$caches"
  python3 bench/duplicates_scale_tree.py "$tree" "$files" $shape
fi
echo "$(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1) on disk"

# Same groups as jdupes, by inode, after clarimond's exclusions.
"$bin" duplicates "$tree" --min-size 1 --json > "$work/clarimond.json"
jdupes -r -q "$tree" > "$work/jdupes.txt" || true
python3 bench/duplicates_groups.py "$tree" clarimond "$work/clarimond.json" > "$work/a"
python3 bench/duplicates_groups.py "$tree" fdupes "$work/jdupes.txt" > "$work/b"
if diff -q "$work/a" "$work/b" >/dev/null; then
  echo "same groups as jdupes: $(wc -l < "$work/a")"
else
  echo "DIFFERENT groups (clarimond <, jdupes >):"; diff "$work/a" "$work/b" | head -10; exit 1
fi

declare -A cmd
cmd[clarimond]="$bin duplicates $tree --min-size 1"
cmd[clarimond-json]="$bin duplicates $tree --min-size 1 --json"
cmd[jdupes]="jdupes -r -q $tree"
cmd[rdfind]="rdfind -dryrun true -outputname $work/rdfind.txt $tree"
cmd[rmlint]="rmlint -T df -o fdupes:$work/rmlint.txt $tree"
names=(clarimond clarimond-json)
for p in $peers; do
  if command -v "$p" >/dev/null; then names+=("$p"); else echo "$p is not installed; left out"; fi
done
args=()
for n in "${names[@]}"; do args+=(-n "$n" "${cmd[$n]}"); done
sync
(cd "$work" && hyperfine --warmup 1 --runs "$runs" --output=null --export-json "$work/dup.json" \
  "${args[@]}")

echo "peak memory (one run each):"
for n in "${names[@]}"; do
  (cd "$work" && /usr/bin/time -f "%M" -o "$work/mem" ${cmd[$n]} >/dev/null 2>&1) || true
  printf "  %-15s %6d MB\n" "$n" $(( $(tail -1 "$work/mem") / 1024 ))
done

# large-old against find: the same walk, a different question.
hyperfine --warmup 1 --runs "$runs" --output=null \
  -n "clarimond large-old --json" "$bin large-old $tree --json" \
  -n "find -size +64k" "find $tree -type f -size +64k -print"

# The junk scan walks the layout's Caches folder: the tree moves there (a rename) for this.
mv "$tree" "$caches/tree"
hyperfine --warmup 1 --runs "$runs" --output=null \
  -n "clarimond junk scan" "$bin --layout macos --root $root --user bench junk scan --json" \
  -n "du -sb" "du -sb $caches"
mv "$caches/tree" "$tree"
