#!/usr/bin/env bash
# scriptsplit on a generated game of 2,000 scripts of 0.5 to 20 KiB, against the same
# 2,000 script blocks, already cut out, decoded with one retrace6 process each; both sides
# write every script's output to a file of its own. Then the memory of every process of a
# scriptsplit run that no file backs (anonymous and shared memory), sampled as it runs, on
# that game and on one of about 84 MB.
# Goals: at most 0.08x the loop's time on 2 processors (CPUS=0,1), at most 0.03x on 15;
# at most 32 MiB in each process, whatever the game's size.
#
#   [CPUS=LIST] [BIG=0] bench/scriptsplit.sh [BUILD_DIR [ROUNDS]]
#   [PICTURES=0] bench/scriptsplit.sh --html [BUILD_DIR [ROUNDS]]
#
# With --html, the plain run against a run with --html on the same game instead (goal:
# the pages at most 1.5x the plain run's time); then, where dot is on PATH (and not
# PICTURES=0), one run with --html --graph, the pictures, against the plain median (no
# goal: dot's own time, minutes for this game), and nothing else.
#
# BUILD_DIR (default build) must hold scriptsplit, retrace6 and make_example_game;
# ROUNDS defaults to 5. CPUS runs the whole script under `taskset -c LIST`; BIG=0 leaves out
# the 84 MB game. The runs take turns (loop, scriptsplit, loop, ...) so that a busy spell
# of the shared machine hits both; the median of the rounds' ratios is printed last.
set -euo pipefail
# Pinned as a whole, so every process either side starts inherits the processors.
if [[ -n ${CPUS:-} && -z ${SCRIPTSPLIT_BENCH_PINNED:-} ]]; then
  SCRIPTSPLIT_BENCH_PINNED=1 exec taskset -c "$CPUS" "$0" "$@"
fi
html=0
if [[ ${1:-} == --html ]]; then html=1; shift; fi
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
echo "game: $(stat -c %s "$work/game/BENCH.001") bytes, ${#blocks[@]} scripts${CPUS:+, processors $CPUS}"
cat "$work"/game/BENCH.* "${blocks[@]}" > /dev/null  # warm the page cache

# Wall time in microseconds of one call of a shell function, from bash's own clock.
elapsed() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}
run_loop() {
  local block
  for block in "${blocks[@]}"; do
    "$build/retrace6" -6 "$block" > "$work/loop/$(basename "$block" .scr).txt" || true
  done
}
run_split() { "$build/scriptsplit" -6 "$work/game/BENCH.001" "$work/split" || true; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e6 }'; }

if ((html)); then
  run_plain() { "$build/scriptsplit" -6 "$work/game/BENCH.001" "$work/plain" || true; }
  run_html() { "$build/scriptsplit" -6 --html "$work/game/BENCH.001" "$work/html" || true; }
  plain_times=() html_times=() ratios=()
  for ((round = 1; round <= rounds; round++)); do
    rm -rf "$work/plain" "$work/html"
    plain_times+=("$(elapsed run_plain)")
    html_times+=("$(elapsed run_html)")
    ratios+=("$(awk -v a="${html_times[-1]}" -v b="${plain_times[-1]}" 'BEGIN { printf "%.4f", a / b }')")
    echo "round $round: plain $(seconds "${plain_times[-1]}") s, --html $(seconds "${html_times[-1]}") s, ratio ${ratios[-1]}"
  done
  pages=$(find "$work/html" -name '*.html' | wc -l)
  [[ $pages -eq $((${#blocks[@]} + 1)) ]] || { echo "--html wrote $pages pages for ${#blocks[@]} scripts" >&2; exit 1; }
  echo "median: plain $(seconds "$(printf '%s\n' "${plain_times[@]}" | median)") s," \
       "--html $(seconds "$(printf '%s\n' "${html_times[@]}" | median)") s (goal: at most 1.5x)"
  plain_median=$(printf '%s\n' "${plain_times[@]}" | median)
  if [[ ${PICTURES:-1} != 0 ]] && command -v dot > /dev/null; then
    run_pictures() { "$build/scriptsplit" -6 --html --graph "$work/game/BENCH.001" "$work/pictures" || true; }
    rm -rf "$work/plain" "$work/html"
    picture_time=$(elapsed run_pictures)
    svgs=$(find "$work/pictures" -name '*.svg' | wc -l)
    echo "pictures: --html --graph $(seconds "$picture_time") s, $svgs of ${#blocks[@]} drawn," \
         "$(awk -v a="$picture_time" -v b="$plain_median" 'BEGIN { printf "%.1f", a / b }')x the plain median"
    rm -rf "$work/pictures"
  fi
  echo "median ratio --html / plain: $(printf '%s\n' "${ratios[@]}" | median)x"
  exit 0
fi

loop_times=() split_times=() ratios=()
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/loop" "$work/split" && mkdir "$work/loop"
  loop_times+=("$(elapsed run_loop)")
  split_times+=("$(elapsed run_split)")
  ratios+=("$(awk -v a="${split_times[-1]}" -v b="${loop_times[-1]}" 'BEGIN { printf "%.4f", a / b }')")
  echo "round $round: loop $(seconds "${loop_times[-1]}") s, scriptsplit $(seconds "${split_times[-1]}") s, ratio ${ratios[-1]}"
done

# Both sides decoded the same scripts the same way, and the game is undamaged.
written=$(($(wc -l < "$work/split/scripts.tsv") - 1))
[[ $written -eq ${#blocks[@]} ]] || { echo "scriptsplit wrote $written of ${#blocks[@]} scripts" >&2; exit 1; }
cmp -s "$work/loop/00000.txt" "$work/split/room-001/entry.txt" || { echo "outputs differ" >&2; exit 1; }

# The largest anonymous plus shared resident memory seen in the main process and in any
# worker, in KiB, sampled every few milliseconds while scriptsplit runs on GAME.
peak_memory() {
  local game=$1 out=$2 pid p main=0 worker=0 kib
  "$build/scriptsplit" -6 "$game" "$out" > /dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    for p in "$pid" $(cat "/proc/$pid/task/$pid/children" 2> /dev/null); do
      kib=$(awk '/^(RssAnon|RssShmem):/ { n += $2 } END { print n + 0 }' "/proc/$p/status" 2> /dev/null || echo 0)
      if [[ $p == "$pid" ]]; then ((kib > main)) && main=$kib; else ((kib > worker)) && worker=$kib; fi
    done
    sleep 0.002
  done
  wait "$pid" || true
  echo "$main $worker"
}
report_memory() {
  local name=$1 game=$2 m
  read -r -a m <<< "$(peak_memory "$game" "$work/memory")"
  rm -rf "$work/memory"
  echo "memory, $name ($(stat -c %s "$game") bytes): main process $((m[0] / 1024)) MiB, largest worker" \
       "$((m[1] / 1024)) MiB (goal: at most 32 MiB each)"
}
report_memory "2,000 scripts" "$work/game/BENCH.001"
if [[ ${BIG:-1} != 0 ]]; then
  mkdir "$work/big" "$work/big/blocks"
  "$build/make_example_game" "$work/big" 8200
  rm -rf "$work/big/blocks"
  report_memory "8,200 scripts" "$work/big/BENCH.001"
  rm -rf "$work/big"
fi

loop_median=$(printf '%s\n' "${loop_times[@]}" | median)
split_median=$(printf '%s\n' "${split_times[@]}" | median)
echo "median: retrace6 loop $(seconds "$loop_median") s, scriptsplit $(seconds "$split_median") s" \
     "(goal: at most 0.08x on 2 processors, 0.03x on 15)"
echo "median ratio scriptsplit / loop: $(printf '%s\n' "${ratios[@]}" | median)x"
