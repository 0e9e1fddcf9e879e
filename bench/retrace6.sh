#!/usr/bin/env bash
# Whole runs of retrace6 against cat, as users run them, each output into a file:
#   1. one 64 KiB script, decoded to a file, against cat of the script to a file
#      (goal: at most 2.5x cat);
#   2. 1000 scripts of 2 to 20 KiB, one process each, each output into a file of its
#      own, against a cat loop doing the same (goal: at most 1.0x the cat loop).
# The scripts are version-6 blocks shaped like compiled room and object scripts: nested
# blocks, else-if chains, calls with argument lists, dialogue and object names
# (tests/decompiler/script_mix.h), written by bench/retrace6_scripts.cpp.
#
#   bench/retrace6.sh [BUILD_DIR]
#
# With no argument it configures and builds retrace6 (Release) in build-bench/ at the
# top of the source tree; otherwise it takes BUILD_DIR/retrace6 as built. Works in a
# temporary folder under $TMPDIR (or /tmp), removed afterwards. The two commands of
# each pair run alternately, ROUNDS times (default 7); the medians count, and the
# ratio of the medians is printed last.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=${ROUNDS:-7}

if [[ $# -ge 1 ]]; then
  build=$(cd "$1" && pwd)
else
  build=$root/build-bench
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$build" --target retrace6 -j 4 > /dev/null
fi
retrace6=$build/retrace6
[[ -x $retrace6 ]] || { echo "no retrace6 at $retrace6; build it first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/retrace6-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -I "$root/tests" -I "$root" -o "$work/scripts" "$here/retrace6_scripts.cpp"
"$work/scripts" compiled "$work/big.scr" 65536 1
mkdir "$work/many" "$work/out"
"$work/scripts" compiled "$work/many" 1000 2048 20480 7

# Every script must decode whole, or the figures mean nothing.
"$retrace6" "$work/big.scr" > "$work/big.txt" || { echo "retrace6 failed on the 64 KiB script" >&2; exit 1; }
for f in "$work"/many/*.scr; do
  "$retrace6" "$f" > "$work/out/check.txt" || { echo "retrace6 failed on $f" >&2; exit 1; }
done

# Wall time in microseconds of one call of a shell function, from bash's own clock, so
# that no process is started to read it.
elapsed() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# One run is too short to time alone: a batch of 100 runs is one sample.
big_retrace6() { for ((i = 0; i < 100; i++)); do "$retrace6" "$work/big.scr" > "$work/big.txt"; done; }
big_cat() { for ((i = 0; i < 100; i++)); do cat "$work/big.scr" > "$work/big.copy"; done; }
many_retrace6() { for f in "$work"/many/*.scr; do "$retrace6" "$f" > "$work/out/${f##*/}.txt"; done; }
many_cat() { for f in "$work"/many/*.scr; do cat "$f" > "$work/out/${f##*/}.copy"; done; }

big_retrace6; big_cat; many_retrace6; many_cat   # warm the page cache and the file system
: > "$work/t1"; : > "$work/t2"; : > "$work/t3"; : > "$work/t4"
for ((round = 0; round < rounds; round++)); do
  elapsed big_retrace6 >> "$work/t1"
  elapsed big_cat >> "$work/t2"
  elapsed many_retrace6 >> "$work/t3"
  elapsed many_cat >> "$work/t4"
done
big_r=$(median < "$work/t1"); big_c=$(median < "$work/t2")
many_r=$(median < "$work/t3"); many_c=$(median < "$work/t4")

script_bytes=$(stat -c %s "$work/big.scr")
output_bytes=$(stat -c %s "$work/big.txt")
many_bytes=$(cat "$work"/many/*.scr | wc -c)
echo "64 KiB script ($script_bytes bytes, $output_bytes bytes of output), median of $rounds rounds of 100 runs:"
echo "  retrace6 $(awk -v t="$big_r" 'BEGIN { printf "%.3f", t / 100000 }') ms a run, cat $(awk -v t="$big_c" 'BEGIN { printf "%.3f", t / 100000 }') ms a run"
echo "1000 scripts of 2-20 KiB ($many_bytes bytes), one process each, median of $rounds rounds:"
echo "  retrace6 loop $(awk -v t="$many_r" 'BEGIN { printf "%.3f", t / 1e6 }') s, cat loop $(awk -v t="$many_c" 'BEGIN { printf "%.3f", t / 1e6 }') s"
echo "ratio to cat: 64 KiB script $(ratio "$big_r" "$big_c")x (goal at most 2.5x), 1000 scripts $(ratio "$many_r" "$many_c")x (goal at most 1.0x)"
