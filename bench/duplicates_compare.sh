#!/usr/bin/env bash
# Runs clarimond duplicates, jdupes, rmlint and fdupes on one generated tree in one run: checks
# first that every tool finds the same groups (see duplicates_groups.py), then prints each
# tool's wall time (warm cache, best of RUNS), its ratio to clarimond, and its peak memory.
# Usage: bench/duplicates_compare.sh [SCALE] (default 1.0: about 3.3 GB, 5,200 files).
# Needs jdupes, rmlint and fdupes (Debian packages of those names); a missing one is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
scale="${1:-1.0}"
runs="${RUNS:-3}"
bin="$(pwd)/build/apps/clarimond/clarimond"
[ -x "$bin" ] || scripts/build >/dev/null
work="$(mktemp -d /tmp/clarimond-dupbench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
# TREE=DIR reuses (or keeps) a generated tree in DIR.
tree="${TREE:-$work/tree}"
if [ ! -d "$tree" ]; then
  echo "generating the tree (scale $scale) ..."
  python3 bench/duplicates_make_tree.py "$tree" "$scale"
fi
echo "$(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"

declare -A cmd
cmd[clarimond]="$bin duplicates $tree --json"
command -v jdupes >/dev/null && cmd[jdupes]="jdupes -r -q -X size+=:512k $tree"
command -v rmlint >/dev/null && cmd[rmlint]="rmlint -T df -o fdupes --size 512KB-1P $tree"
command -v fdupes >/dev/null && cmd[fdupes]="fdupes -r -q -G 524288 $tree"

# Same groups first.
"$bin" duplicates "$tree" --json > "$work/clarimond.out"
python3 bench/duplicates_groups.py "$tree" clarimond "$work/clarimond.out" > "$work/clarimond.groups"
for tool in "${!cmd[@]}"; do
  [ "$tool" = clarimond ] && continue
  (cd "$work" && ${cmd[$tool]} > "$work/$tool.out" 2>/dev/null) || true
  python3 bench/duplicates_groups.py "$tree" fdupes "$work/$tool.out" > "$work/$tool.groups"
  if diff -q "$work/clarimond.groups" "$work/$tool.groups" >/dev/null; then
    echo "$tool: same $(wc -l < "$work/$tool.groups") groups"
  else
    echo "$tool: DIFFERENT groups"; diff "$work/clarimond.groups" "$work/$tool.groups" | head -5
    exit 1
  fi
done

# Then the times (warm cache: each command once before measuring) and peak memory.
declare -A best mem
for tool in clarimond "${!cmd[@]}"; do
  [ -n "${best[$tool]:-}" ] && continue
  (cd "$work" && ${cmd[$tool]} >/dev/null 2>&1) || true
  best[$tool]=999999
  for _ in $(seq "$runs"); do
    (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/t" ${cmd[$tool]} >/dev/null 2>&1) || true
    read -r secs kb < "$work/t"
    best[$tool]=$(python3 -c "print(min($secs, ${best[$tool]}))")
    mem[$tool]=$kb
  done
done
printf "%-10s %8s %10s %12s\n" tool "wall s" "vs clarimond" "peak MB"
for tool in clarimond jdupes rmlint fdupes; do
  [ -n "${best[$tool]:-}" ] || continue
  ratio=$(python3 -c "print(f'{${best[$tool]} / max(${best[clarimond]}, 0.001):.2f}')")
  printf "%-10s %8s %10s %12s\n" "$tool" "${best[$tool]}" "$ratio" "$(( ${mem[$tool]} / 1024 ))"
done
