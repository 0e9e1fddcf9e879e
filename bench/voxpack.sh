#!/usr/bin/env bash
# voxpack against a plain shell loop of the same encoder commands, for each of
# its three formats (MP3 through lame, Ogg Vorbis through oggenc, FLAC through
# flac), on 200 short entries with the same content on both sides, the runs
# interleaved:
#   -j 1  one encoder at a time; its overhead is what it does beyond the encoder
#         runs (reading the index, preparing each entry, starting the encoder,
#         joining the new file). Goal: at most 1.02x the loop.
#   -j 0  one encoder per processor. Goal: at most 0.15x the loop on a machine of
#         8 or more processors.
# Each round times all three; the medians of the per-round ratios are printed,
# last, as the machine may be shared and noisy.
#
#   bench/voxpack.sh [BUILD_DIR [SECONDS [FORMATS]]]
#
# BUILD_DIR defaults to build/ (targets voxpack and make_example_voices); each
# entry is a tone of SECONDS (default 0.2); FORMATS defaults to "mp3 vorbis flac".
# Needs lame, oggenc (vorbis-tools) and flac on PATH.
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
formats=${3:-mp3 vorbis flac}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$generator" voices.voc "$entries" "$entry_seconds" >/dev/null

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
summary=()

for format in $formats; do
  case $format in
    mp3) option=--mp3 program=lame suffix=mp3 ;;
    vorbis) option=--vorbis program=oggenc suffix=ogg ;;
    flac) option=--flac program=flac suffix=fla ;;
    *) echo "unknown format $format" >&2; exit 1 ;;
  esac
  encoder=$(command -v "$program") || { echo "$program is not on PATH" >&2; exit 1; }

  # Capture the exact command words and the prepared input of every entry with
  # a recording stand-in for the encoder. Its input and output are the last two
  # words (lame) or "-o OUTPUT INPUT" (oggenc, flac).
  rm -rf bin rec out
  mkdir bin rec out
  cat > "bin/$program" <<'STUB'
#!/bin/sh
n=$(cat rec/count 2>/dev/null || echo 0)
case " $* " in
*" -o "*) for word in "$@"; do [ "$previous" = -o ] && output=$word; previous=$word; input=$word; done ;;
*) for word in "$@"; do input=$output; output=$word; done ;;
esac
cp "$input" "rec/$n.in"
echo "$*" >> rec/commands
echo $((n + 1)) > rec/count
: > "$output"
STUB
  chmod +x "bin/$program"
  PATH="$work/bin:$PATH" "$voxpack" "$option" --silent voices.voc >/dev/null 2>&1
  [[ $(cat rec/count) -eq $entries ]] || { echo "expected $entries encoder runs" >&2; exit 1; }

  # The plain loop: each recorded command, its input and output names replaced
  # by the saved input and a file of its own, started by the shell one after
  # another.
  plain_loop() {
    local n=0 words i
    while read -r -a words; do
      for ((i = 0; i < ${#words[@]}; i++)); do
        [[ ${words[i]} == tempfile.raw || ${words[i]} == tempfile.wav ]] && words[i]=rec/$n.in
        [[ ${words[i]} == tempfile.$suffix ]] && words[i]=out/$n.$suffix
      done
      "$encoder" "${words[@]}" >/dev/null 2>&1
      n=$((n + 1))
    done < rec/commands
  }

  run_voxpack() { "$voxpack" "$option" --silent -j "$1" voices.voc >/dev/null 2>&1; }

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
    echo "$format round $round: $program loop $loop s, voxpack -j 1 $t_one s, voxpack -j 0 $t_all s"
  done
  [[ -s voices.$suffix ]] || { echo "voxpack made no new file" >&2; exit 1; }
  one=$(printf '%s\n' "${ratios_one[@]}" | median)
  all=$(printf '%s\n' "${ratios_all[@]}" | median)
  summary+=("$(printf '%s: voxpack -j 1 / %s loop %.3fx (goal <= 1.02x); voxpack -j 0 (%d jobs) / %s loop %.3fx (goal <= 0.15x on 8 or more processors)' \
    "$format" "$program" "$one" "$jobs" "$program" "$all")")
done

echo "$entries entries of $entry_seconds s, $rounds rounds, $processors processors"
for line in "${summary[@]}"; do echo "median ratio, $line"; done
