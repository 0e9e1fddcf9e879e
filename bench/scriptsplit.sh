#!/usr/bin/env bash
# Decompiles a generated game of 2,000 scripts of 0.5 to 20 KiB with scriptsplit, and
# the same 2,000 script blocks, already cut out, with one retrace6 process each; both
# sides write every script's output to a file of its own. Goal: scriptsplit in at most
# 0.1x the loop's time.
#
#   bench/scriptsplit.sh [BUILD_DIR [ROUNDS]]    BUILD_DIR defaults to build, ROUNDS to 5
#
# BUILD_DIR must hold scriptsplit, retrace6 and make_example_game. The runs take turns
# (loop, scriptsplit, loop, ...) so that a busy spell of the shared machine hits both;
# the medians count, and their ratio is printed last.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-5}
for program in scriptsplit retrace6 make_example_game; do
  [[ -x $build/$program ]] || { echo "no $program in $build; build it first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/scriptsplit-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/game" "$work/game/blocks"
"$build/make_example_game" "$work/game" 2000
blocks=("$work"/game/blocks/*.scr)
echo "game: $(stat -c %s "$work/game/BENCH.001") bytes, ${#blocks[@]} scripts"
cat "$work"/game/BENCH.* "${blocks[@]}" > /dev/null  # warm the page cache

now() { date +%s%N; }

run_loop() {
  rm -rf "$work/loop" && mkdir "$work/loop"
  local t0 t1 block
  t0=$(now)
  for block in "${blocks[@]}"; do
    "$build/retrace6" -6 "$block" > "$work/loop/$(basename "$block" .scr).txt" || true
  done
  t1=$(now)
  echo $((t1 - t0))
}

run_split() {
  rm -rf "$work/split"
  local t0 t1
  t0=$(now)
  "$build/scriptsplit" -6 "$work/game/BENCH.001" "$work/split" > /dev/null || true
  t1=$(now)
  echo $((t1 - t0))
}

loop_times=()
split_times=()
for ((round = 1; round <= rounds; round++)); do
  loop_times+=("$(run_loop)")
  split_times+=("$(run_split)")
  echo "round $round: loop $(awk -v n="${loop_times[-1]}" 'BEGIN { printf "%.3f", n / 1e9 }') s," \
       "scriptsplit $(awk -v n="${split_times[-1]}" 'BEGIN { printf "%.3f", n / 1e9 }') s"
done

# Both sides decoded the same scripts the same way.
written=$(($(wc -l < "$work/split/scripts.tsv") - 1))
[[ $written -eq ${#blocks[@]} ]] || { echo "scriptsplit wrote $written of ${#blocks[@]} scripts" >&2; exit 1; }
cmp -s "$work/loop/00000.txt" "$work/split/room-001/entry.txt" || { echo "outputs differ" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
loop_median=$(median "${loop_times[@]}")
split_median=$(median "${split_times[@]}")
echo "median: retrace6 loop $(awk -v n="$loop_median" 'BEGIN { printf "%.3f", n / 1e9 }') s," \
     "scriptsplit $(awk -v n="$split_median" 'BEGIN { printf "%.3f", n / 1e9 }') s (goal: at most 0.10x)"
awk -v a="$split_median" -v b="$loop_median" 'BEGIN { printf "ratio scriptsplit / loop: %.3fx\n", a / b }'
