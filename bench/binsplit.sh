#!/usr/bin/env bash
# binsplit against the programs its users would compare it with, whole processes,
# output on the same disk for both sides:
#   1. 20,000 members of 0-4 KiB, against tar -x of the same members
#      (goal: at most 0.95x tar -x, as root and as an ordinary user);
#   2. 4 members of 256 MiB, against cp of the data file
#      (goal: at most 1.15x cp, and a peak resident size under 16 MiB).
#
#   bench/binsplit.sh [BINSPLIT]      BINSPLIT defaults to build/binsplit
#   ROUNDS=N bench/binsplit.sh        rounds per comparison (default 11)
#   AS_USER=nobody bench/binsplit.sh  run as root: both sides of every comparison
#                                     as that user (through setpriv)
#   SMALL_ONLY=1 bench/binsplit.sh    the small members only
#
# The two sides of a comparison run in turn, their order swapped every round, on a
# warm page cache; each side's median time is shown, and the median of the rounds'
# ratios comes last. Works in a temporary folder under $TMPDIR (or /tmp), which needs about
# 3 GiB free and is removed afterwards. Needs python3 (to write the data files) and
# GNU time at /usr/bin/time (for the peak resident size).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binsplit=$(realpath "${1:-$here/../build/binsplit}")
rounds=${ROUNDS:-11}
as_user=()
if [[ -n ${AS_USER:-} ]]; then
  as_user=(setpriv --reuid="$AS_USER" --regid="$(id -g "$AS_USER")" --clear-groups)
fi
[[ -x $binsplit ]] || { echo "no binsplit at $binsplit; build it first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to write the data files" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed for the peak memory" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/binsplit-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# The other user writes into the timed folders: the work folder is theirs.
[[ -n ${AS_USER:-} ]] && chmod 0777 "$work"

# [ header ][ one 40-byte record per member ][ members, in table order ]; every
# number is 32-bit big-endian, every name NUL-padded to 32 bytes. Sizes and bytes
# come from a fixed seed, so every run measures the same files.
write_data() {  # write_data FILE COUNT MIN MAX  (sizes in bytes; content from /dev/urandom for large ones)
  python3 - "$@" <<'PY'
import os, random, struct, sys
path, count, low, high = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(1)
sizes = [rng.randint(low, high) for _ in range(count)]
table = 8 + 40 * count
with open(path, "wb") as f:
    f.write(struct.pack(">II", 8, 40 * count))
    offset = table
    for i, size in enumerate(sizes):
        f.write(struct.pack(">II", offset, size) + ("MEMBER%05d.DAT" % i).encode().ljust(32, b"\0"))
        offset += size
    for size in sizes:
        while size > 0:
            piece = min(size, 1 << 24)
            f.write(os.urandom(piece) if high > 65536 else rng.randbytes(piece))
            size -= piece
PY
}

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f s", ns / 1e9 }'; }
# paired_ratio A B: the median over the rounds of A's time over B's time in the same
# round; pairs run next to each other, so a slow spell of the shared machine hits both.
paired_ratio() { paste "$1" "$2" | awk '{ print $1 / $2 }' | median | awk '{ printf "%.2f", $1 }'; }

# time_into FILE COMMAND...: runs the command and appends its wall time in ns to FILE.
time_into() {
  local file=$1 t0 t1
  shift
  t0=$(now)
  "$@"
  t1=$(now)
  echo $((t1 - t0)) >> "$file"
}

# ---- 1. many small members
write_data small.data 20000 0 4096
mkdir ref
(cd ref && "$binsplit" ../small.data > /dev/null)
(cd ref && ls | tar -cf ../small.tar -T -)
cat small.data small.tar > /dev/null   # warm the page cache

split_small() { (cd out-split && "${as_user[@]}" "$binsplit" ../small.data > /dev/null); }
tar_small() { (cd out-tar && "${as_user[@]}" tar -xf ../small.tar); }
: > small-split.ns
: > small-tar.ns
for ((round = 0; round < rounds; round++)); do
  rm -rf out-split out-tar
  mkdir out-split out-tar
  [[ -n ${AS_USER:-} ]] && chown "$AS_USER" out-split out-tar
  sync
  if ((round % 2 == 0)); then
    time_into small-split.ns split_small
    sync
    time_into small-tar.ns tar_small
  else
    time_into small-tar.ns tar_small
    sync
    time_into small-split.ns split_small
  fi
done
diff -r ref out-split > /dev/null || { echo "binsplit's members differ from the reference" >&2; exit 1; }
diff -r ref out-tar > /dev/null || { echo "tar's members differ from the reference" >&2; exit 1; }
rm -rf ref out-split out-tar small.tar
small_split=$(median < small-split.ns)
small_tar=$(median < small-tar.ns)

small_split=$(median < small-split.ns)
small_tar=$(median < small-tar.ns)
who=${AS_USER:-$(id -un)}
if [[ -n ${SMALL_ONLY:-} ]]; then
  echo "20,000 members of 0-4 KiB as $who ($rounds rounds, medians): binsplit $(seconds "$small_split"), tar -x $(seconds "$small_tar")"
  echo "small members as $who, binsplit / tar -x (median of $rounds paired ratios): $(paired_ratio small-split.ns small-tar.ns)x (goal: at most 0.95x)"
  exit 0
fi

# ---- 2. four large members
write_data large.data 4 268435456 268435456
cat large.data > /dev/null

split_large() { (cd out-split && /usr/bin/time -v -o ../rss.txt "$binsplit" ../large.data > /dev/null); }
cp_large() { cp large.data out-cp/large.data; }
: > large-split.ns
: > large-cp.ns
peak=0
for ((round = 0; round < rounds; round++)); do
  rm -rf out-split out-cp
  mkdir out-split out-cp
  sync
  if ((round % 2 == 0)); then
    time_into large-split.ns split_large
    sync
    time_into large-cp.ns cp_large
  else
    time_into large-cp.ns cp_large
    sync
    time_into large-split.ns split_large
  fi
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' rss.txt)
  ((kib > peak)) && peak=$kib
done
# The members, one after the other, are the data file past its header and table.
cat out-split/member0000{0,1,2,3}.dat | cmp -s - <(tail -c +$((8 + 4 * 40 + 1)) large.data) ||
  { echo "binsplit's large members differ from the data file" >&2; exit 1; }
rm -rf out-split out-cp
large_split=$(median < large-split.ns)
large_cp=$(median < large-cp.ns)

echo "20,000 members of 0-4 KiB as $who ($rounds rounds, medians): binsplit $(seconds "$small_split"), tar -x $(seconds "$small_tar")"
echo "4 members of 256 MiB ($rounds rounds, medians):      binsplit $(seconds "$large_split"), cp $(seconds "$large_cp")"
echo "binsplit peak resident size on 4 x 256 MiB: $(awk -v k="$peak" 'BEGIN { printf "%.1f MiB", k / 1024 }') (goal: under 16 MiB)"
echo "small members as $who, binsplit / tar -x (median of $rounds paired ratios): $(paired_ratio small-split.ns small-tar.ns)x (goal: at most 0.95x)"
echo "large members, binsplit / cp (median of $rounds paired ratios):     $(paired_ratio large-split.ns large-cp.ns)x (goal: at most 1.15x)"
