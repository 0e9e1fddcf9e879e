#!/usr/bin/env bash
# voxpack against a plain shell loop of the same LAME commands, on 200 short
# entries with the same content on both sides, the runs interleaved:
#   -j 1  one encoder at a time; its overhead is what it does beyond the encoder
#         runs (reading the index, preparing each entry, starting lame, joining
#         the new file). Goal: at most 1.02x the loop.
#   -j 0  one encoder per processor. Goal: at most 0.15x the loop on a machine of
#         8 or more processors.
# Each round times all three; the medians of the per-round ratios are printed,
# last, as the machine may be shared and noisy.
#
#   bench/voxpack.sh [BUILD_DIR [SECONDS]]
#
# BUILD_DIR defaults to build/ (targets voxpack and make_example_voices); each
# entry is a tone of SECONDS (default 0.2). Needs lame on PATH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
entry_seconds=${2:-0.2}
voxpack=$build/voxpack
generator=$build/make_example_voices
entries=200
rounds=7
for program in "$voxpack" "$generator"; do
  [[ -x $program ]] || { echo "missing $program: build the voxpack and make_example_voices targets" >&2; exit 1; }
done
lame=$(command -v lame) || { echo "lame is not on PATH (apt-get install lame)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$generator" voices.voc "$entries" "$entry_seconds"

# Capture the exact command words and the prepared input of every entry with a
# recording stand-in for lame.
mkdir bin rec out
cat > bin/lame <<'STUB'
#!/bin/sh
n=$(cat rec/count 2>/dev/null || echo 0)
for word in "$@"; do input=$output; output=$word; done
cp "$input" "rec/$n.in"
echo "lame $*" >> rec/commands
echo $((n + 1)) > rec/count
: > "$output"
STUB
chmod +x bin/lame
PATH="$work/bin:$PATH" "$voxpack" --silent voices.voc >/dev/null 2>&1
[[ $(cat rec/count) -eq $entries ]] || { echo "expected $entries encoder runs" >&2; exit 1; }

# The plain loop: each recorded command, its input and output names replaced by
# the saved input and a file of its own, started by the shell one after another.
plain_loop() {
  local n=0 words
  while read -r -a words; do
    words[${#words[@]}-2]=rec/$n.in
    words[${#words[@]}-1]=out/$n.mp3
    "$lame" "${words[@]:1}" >/dev/null 2>&1
    n=$((n + 1))
  done < rec/commands
}

run_voxpack() { "$voxpack" --silent -j "$1" voices.voc >/dev/null 2>&1; }

now() { date +%s.%N; }
seconds() {
  local start end
  start=$(now)
  "$@"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

processors=$(nproc)
jobs=$((processors < 254 ? processors : 254))  # voxpack uses at most 254 work folders
ratios_one=() ratios_all=()
for ((round = 1; round <= rounds; round++)); do
  t_loop=$(seconds plain_loop)
  t_one=$(seconds run_voxpack 1)
  t_all=$(seconds run_voxpack 0)
  t_loop2=$(seconds plain_loop)
  # The loop runs before and after, so that a drift of the machine's load
  # within the round weighs on both sides alike.
  loop=$(awk -v a="$t_loop" -v b="$t_loop2" 'BEGIN { printf "%.3f", (a + b) / 2 }')
  ratios_one+=("$(awk -v v="$t_one" -v l="$loop" 'BEGIN { printf "%.4f", v / l }')")
  ratios_all+=("$(awk -v v="$t_all" -v l="$loop" 'BEGIN { printf "%.4f", v / l }')")
  echo "round $round: lame loop $loop s, voxpack -j 1 $t_one s, voxpack -j 0 $t_all s"
done
[[ -s voices.mp3 ]] || { echo "voxpack made no new file" >&2; exit 1; }
one=$(printf '%s\n' "${ratios_one[@]}" | median)
all=$(printf '%s\n' "${ratios_all[@]}" | median)
echo "$entries entries of $entry_seconds s, $rounds rounds, $processors processors"
printf 'median ratio: voxpack -j 1 / lame loop %.3fx (goal <= 1.02x); voxpack -j 0 (%d jobs) / lame loop %.3fx (goal <= 0.15x on 8 or more processors)\n' \
  "$one" "$jobs" "$all"
