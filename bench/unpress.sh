#!/usr/bin/env bash
# unpress against gzip -dc and libdeflate-gunzip -c on the same 64 MiB of mixed
# content: text, machine code and repeats, crunched with the tests' cruncher and
# gzipped at -6. Each program reads its input from, and writes its output to, the same
# folder: once on tmpfs (/dev/shm), once on the disk ($TMPDIR or /tmp). Runs alternate
# between the programs; each round gives the ratio of gzip's time to unpress's (how
# many times gzip's throughput unpress has) and of unpress's time to libdeflate's, and
# the medians of the rounds are printed last. Then unpress's peak resident memory
# beyond its input's size, at 64 and at 256 MiB of output.
# Goals: at least 3.0x gzip and at most 0.85x libdeflate's time on both; at most
# 16 MiB of memory beyond the input at both sizes.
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
deflate=$(command -v libdeflate-gunzip || true)
[[ -n $deflate ]] || echo "libdeflate-gunzip not found (Debian: libdeflate-tools): that comparison is left out" >&2
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed for the peak memory" >&2; exit 1; }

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

# bench FOLDER LABEL: prints one line and leaves the median ratios in $ratio (gzip's
# time over unpress's) and $dratio (unpress's time over libdeflate's).
bench() {
  local dir=$1 label=$2 t0 t1 tg tu td
  cp "$work/content.crunched" "$work/content.gz" "$dir/"
  # One untimed run of each: page cache, and a check that each gives the content.
  gzip -dc "$dir/content.gz" > "$dir/content"
  cmp -s "$dir/content" "$work/content" || { echo "gzip output differs" >&2; exit 1; }
  if [[ -n $deflate ]]; then
    "$deflate" -c "$dir/content.gz" > "$dir/content"
    cmp -s "$dir/content" "$work/content" || { echo "libdeflate output differs" >&2; exit 1; }
  fi
  "$unpress" "$dir/content.crunched"
  cmp -s "$dir/content.crunched.out" "$work/content" || { echo "unpress output differs" >&2; exit 1; }
  : > "$dir/ratios"; : > "$dir/dratios"; : > "$dir/gzip"; : > "$dir/unpress"; : > "$dir/deflate"
  for ((r = 0; r < rounds; r++)); do
    rm -f "$dir/content" "$dir/content.crunched.out"
    t0=$(now); gzip -dc "$dir/content.gz" > "$dir/content"; t1=$(now)
    tg=$((t1 - t0))
    rm -f "$dir/content"
    t0=$(now); "$unpress" "$dir/content.crunched"; t1=$(now)
    tu=$((t1 - t0))
    echo "$tg" >> "$dir/gzip"
    echo "$tu" >> "$dir/unpress"
    awk -v g="$tg" -v u="$tu" 'BEGIN { printf "%.4f\n", g / u }' >> "$dir/ratios"
    if [[ -n $deflate ]]; then
      t0=$(now); "$deflate" -c "$dir/content.gz" > "$dir/content"; t1=$(now)
      td=$((t1 - t0))
      echo "$td" >> "$dir/deflate"
      awk -v u="$tu" -v d="$td" 'BEGIN { printf "%.4f\n", u / d }' >> "$dir/dratios"
    fi
  done
  local mg mu md=0
  mg=$(median < "$dir/gzip")
  mu=$(median < "$dir/unpress")
  ratio=$(median < "$dir/ratios")
  dratio=
  if [[ -n $deflate ]]; then md=$(median < "$dir/deflate"); dratio=$(median < "$dir/dratios"); fi
  awk -v l="$label" -v g="$mg" -v u="$mu" -v d="$md" -v b="$size" 'BEGIN {
    printf "%-6s gzip -dc %7.1f ms   libdeflate-gunzip %7.1f ms   unpress %7.1f ms (%5.0f MiB/s)\n",
           l, g / 1e6, d / 1e6, u / 1e6, b / 1048576 / (u / 1e9) }'
  rm -f "$dir/content" "$dir/content.crunched.out" "$dir/content.crunched" "$dir/content.gz"
}

# peak FILE: unpress's peak resident size beyond FILE's size, in KiB, the worst of 3 runs.
peak() {
  local file=$1 worst=0 kib
  local input=$(( $(stat -c %s "$file") / 1024 ))
  for ((r = 0; r < 3; r++)); do
    rm -f "$file.out"
    /usr/bin/time -f %M -o "$work/rss" "$unpress" "$file"
    kib=$(( $(tail -n 1 "$work/rss") - input ))
    ((kib > worst)) && worst=$kib
  done
  rm -f "$file.out"
  echo "$worst"
}

crunched=$(stat -c %s "$work/content.crunched")
gzipped=$(stat -c %s "$work/content.gz")
awk -v s="$size" -v c="$crunched" -v g="$gzipped" -v r="$rounds" 'BEGIN {
  printf "64 MiB of mixed content: crunched to %.2f, gzip -6 to %.2f; %d rounds each, medians\n", c / s, g / s, r }'

tmpfs_ratio= tmpfs_dratio=
if [[ -d /dev/shm && -w /dev/shm ]]; then
  shm=$(mktemp -d /dev/shm/unpress-bench-XXXXXX)
  bench "$shm" tmpfs
  tmpfs_ratio=$ratio tmpfs_dratio=$dratio
  rm -rf "$shm"; shm=
fi
mkdir "$work/disk"
bench "$work/disk" disk
disk_ratio=$ratio disk_dratio=$dratio

# Memory: the 64 MiB content, and the same four times over for 256 MiB of output.
peak64=$(peak "$work/content.crunched")
for ((i = 0; i < 4; i++)); do cat "$work/content"; done > "$work/content256"
"$crunch" "$work/content256" "$work/content256.crunched"
rm -f "$work/content256"
peak256=$(peak "$work/content256.crunched")

printf 'unpress peak resident memory beyond the input: %.1f MiB at 64 MiB, %.1f MiB at 256 MiB of output (goal: at most 16 MiB)\n' \
  "$(awk -v k="$peak64" 'BEGIN { print k / 1024 }')" "$(awk -v k="$peak256" 'BEGIN { print k / 1024 }')"
if [[ -n $tmpfs_dratio ]]; then
  printf 'unpress against libdeflate-gunzip, output on tmpfs: %.2fx its time (goal: at most 0.85x)\n' "$tmpfs_dratio"
fi
if [[ -n $disk_dratio ]]; then
  printf 'unpress against libdeflate-gunzip, output on disk:  %.2fx its time (goal: at most 0.85x)\n' "$disk_dratio"
fi
[[ -n $tmpfs_ratio ]] && printf 'unpress against gzip -dc, output on tmpfs: %.2fx gzip'"'"'s throughput (goal: at least 3.0x)\n' "$tmpfs_ratio"
printf 'unpress against gzip -dc, output on disk:  %.2fx gzip'"'"'s throughput (goal: at least 3.0x)\n' "$disk_ratio"
