#!/usr/bin/env bash
# voxpack against a plain loop of the same LAME commands, on 200 short entries.
# voxpack's overhead is the time it spends beyond the encoder runs themselves:
# reading the index, preparing each entry, starting the command interpreter for
# each encoder run, joining the new file. Goal: under 5 %.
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
rounds=5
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

# The plain loops: each recorded command, its input and output names replaced by
# the saved input and a file of its own; run directly, or through sh -c as
# voxpack does.
plain_loop() {
  local n=0 words
  while read -r -a words; do
    words[${#words[@]}-2]=rec/$n.in
    words[${#words[@]}-1]=out/$n.mp3
    if [[ $1 == direct ]]; then
      "$lame" "${words[@]:1}" >/dev/null 2>&1
    else
      sh -c "${words[*]}" >/dev/null 2>&1
    fi
    n=$((n + 1))
  done < rec/commands
}

run_voxpack() { "$voxpack" --silent voices.voc >/dev/null 2>&1; }

now() { date +%s.%N; }
seconds() {
  local start end
  start=$(now)
  "$@"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

best_voxpack= best_direct= best_shell=
for ((round = 1; round <= rounds; round++)); do
  t_voxpack=$(seconds run_voxpack)
  t_direct=$(seconds plain_loop direct)
  t_shell=$(seconds plain_loop shell)
  echo "round $round: voxpack $t_voxpack s, lame loop $t_direct s, sh -c lame loop $t_shell s"
  best_voxpack=$(smaller "$t_voxpack" "$best_voxpack")
  best_direct=$(smaller "$t_direct" "$best_direct")
  best_shell=$(smaller "$t_shell" "$best_shell")
done
[[ -s voices.mp3 ]] || { echo "voxpack made no new file" >&2; exit 1; }
awk -v v="$best_voxpack" -v d="$best_direct" -v s="$best_shell" -v n="$entries" -v r="$rounds" -v len="$entry_seconds" 'BEGIN {
  printf "%d entries of %s s, best of %d: voxpack %.3f s, lame loop %.3f s, sh -c lame loop %.3f s\n", n, len, r, v, d, s
  printf "overhead against the lame loop: %.1f %% (goal: under 5 %%)\n", (v - d) * 100 / d
  printf "  of which starting sh for each run: %.1f %%; voxpack itself: %.1f %%\n", (s - d) * 100 / d, (v - s) * 100 / d
}'
