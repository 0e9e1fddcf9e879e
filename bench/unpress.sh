#!/usr/bin/env bash
# unpress against gzip -dc on the same 64 MiB of mixed content: text, machine code
# and repeats, crunched with the tests' cruncher and gzipped at -6. Each program reads
# its input from, and writes its output to, the same folder: once on tmpfs
# (/dev/shm), once on the disk ($TMPDIR or /tmp). Runs alternate between the two
# programs; each round gives the ratio of gzip's time to unpress's (how many times
# gzip's throughput unpress has), and the median of the rounds is printed last.
# Goals: at least 2.0x on tmpfs, at least 1.5x on the disk.
#
#   bench/unpress.sh [BUILD] [ROUNDS]   BUILD holds unpress and tests/crunch
#                                       (default: build); ROUNDS defaults to 11
#
# Needs about 200 MiB on each file system; everything it makes is removed afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-11}
unpress=$build/unpress
crunch=$build/tests/crunch
[[ -x $unpress ]] || { echo "no unpress in $build; build it first" >&2; exit 1; }
[[ -x $crunch ]] || { echo "no tests/crunch in $build; configure with the tests and build it" >&2; exit 1; }
command -v gzip >/dev/null || { echo "gzip not found" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/unpress-bench-XXXXXX")
shm=
cleanup() { rm -rf "$work" ${shm:+"$shm"}; }
trap cleanup EXIT

# --- content: 64 pieces of 1 MiB, in a fixed order -------------------------------
# Text: lines of words from a small vocabulary, some numbers, from a fixed seed.
awk 'BEGIN {
  srand(7)
  n = split("the of and to in a is that for it as was with be by on not he this are or his from at which " \
            "but have an they you were her she there one all we their room door key actor verb script " \
            "sound costume object walk talk pick open close give use push pull look", w)
  size = 0
  while (size < 24 * 1048576) {
    len = 5 + int(rand() * 12); line = ""
    for (i = 0; i < len; i++) line = line (i ? " " : "") w[1 + int(rand() * n)]
    if (rand() < 0.1) line = line sprintf(" %d", int(rand() * 100000))
    print line; size += length(line) + 1
  }
}' > "$work/text"
# Machine code: the larger programs and libraries of this system, end to end.
find /usr/bin /usr/lib /usr/libexec -type f -size +200k 2>/dev/null | LC_ALL=C sort |
  while read -r f; do cat "$f" 2>/dev/null || true; done | head -c $((32 << 20)) > "$work/bin" || true
# Repeats: a few random blocks repeated many times, and runs of one character.
for b in 1 2 3 4; do
  head -c $((512 * b)) /dev/urandom > "$work/block"
  for ((i = 0; i <= 2048 / b; i++)); do cat "$work/block"; done > "$work/repeated"
  head -c $((1 << 20)) "$work/repeated"
  printf '%*s' $((1 << 20)) '' | tr ' ' "$(printf "\\$(printf %03o $((44 + b)))")"
done > "$work/reps"

text=0 bin=0 reps=0
for ((i = 0; i < 64; i++)); do
  case $((i % 8)) in
    0|2|4) dd if="$work/text" bs=1M skip=$((text++)) count=1 status=none ;;
    1|3|5|7) dd if="$work/bin" bs=1M skip=$((bin++)) count=1 status=none ;;
    6) dd if="$work/reps" bs=1M skip=$((reps++)) count=1 status=none ;;
  esac
done > "$work/content"
rm -f "$work/text" "$work/bin" "$work/reps" "$work/block" "$work/repeated"
size=$(stat -c %s "$work/content")
((size == 64 << 20)) || { echo "content is $size bytes, not 64 MiB" >&2; exit 1; }
"$crunch" "$work/content" "$work/content.crunched"
gzip -6 -c "$work/content" > "$work/content.gz"

# --- timing ---------------------------------------------------------------------
now() { date +%s%N; }
median() { LC_ALL=C sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench FOLDER LABEL: prints one line and leaves the median ratio in $ratio.
bench() {
  local dir=$1 label=$2 t0 t1 tg tu
  cp "$work/content.crunched" "$work/content.gz" "$dir/"
  # One untimed run of each: page cache, and a check that both give the content.
  gzip -dc "$dir/content.gz" > "$dir/content"
  "$unpress" "$dir/content.crunched"
  cmp -s "$dir/content" "$work/content" || { echo "gzip output differs" >&2; exit 1; }
  cmp -s "$dir/content.crunched.out" "$work/content" || { echo "unpress output differs" >&2; exit 1; }
  : > "$dir/ratios" ; : > "$dir/gzip" ; : > "$dir/unpress"
  for ((r = 0; r < rounds; r++)); do
    rm -f "$dir/content" "$dir/content.crunched.out"
    t0=$(now); gzip -dc "$dir/content.gz" > "$dir/content"; t1=$(now)
    tg=$((t1 - t0))
    t0=$(now); "$unpress" "$dir/content.crunched"; t1=$(now)
    tu=$((t1 - t0))
    echo "$tg" >> "$dir/gzip"
    echo "$tu" >> "$dir/unpress"
    awk -v g="$tg" -v u="$tu" 'BEGIN { printf "%.4f\n", g / u }' >> "$dir/ratios"
  done
  local mg mu
  mg=$(median < "$dir/gzip")
  mu=$(median < "$dir/unpress")
  ratio=$(median < "$dir/ratios")
  awk -v l="$label" -v g="$mg" -v u="$mu" -v b="$size" 'BEGIN {
    printf "%-6s gzip -dc %7.1f ms (%5.0f MiB/s)   unpress %7.1f ms (%5.0f MiB/s)\n",
           l, g / 1e6, b / 1048576 / (g / 1e9), u / 1e6, b / 1048576 / (u / 1e9) }'
  rm -f "$dir/content" "$dir/content.crunched.out" "$dir/content.crunched" "$dir/content.gz"
}

crunched=$(stat -c %s "$work/content.crunched")
gzipped=$(stat -c %s "$work/content.gz")
awk -v s="$size" -v c="$crunched" -v g="$gzipped" -v r="$rounds" 'BEGIN {
  printf "64 MiB of mixed content: crunched to %.2f, gzip -6 to %.2f; %d rounds each, medians\n", c / s, g / s, r }'

tmpfs_ratio=
if [[ -d /dev/shm && -w /dev/shm ]]; then
  shm=$(mktemp -d /dev/shm/unpress-bench-XXXXXX)
  bench "$shm" tmpfs
  tmpfs_ratio=$ratio
  rm -rf "$shm"; shm=
fi
mkdir "$work/disk"
bench "$work/disk" disk
disk_ratio=$ratio

[[ -n $tmpfs_ratio ]] && printf 'unpress against gzip -dc, output on tmpfs: %.2fx gzip'"'"'s throughput (goal: at least 2.0x)\n' "$tmpfs_ratio"
printf 'unpress against gzip -dc, output on disk:  %.2fx gzip'"'"'s throughput (goal: at least 1.5x)\n' "$disk_ratio"
