#!/usr/bin/env bash
# Extracts a data file of about 1 GiB with a few hundred members and copies the
# same file with cp, on the same file system, and prints both throughputs and
# binsplit's peak resident memory. Goals: at least 0.8 of cp's throughput, and a
# peak of no more than the largest member plus a few MiB.
#
#   bench/binsplit.sh [BINSPLIT]      BINSPLIT defaults to build/binsplit
#
# Works in a temporary folder under $TMPDIR (or /tmp), which needs about 3 GiB
# free and is removed afterwards. Each command runs 3 times on a warm page cache;
# the best run counts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binsplit=$(realpath "${1:-$here/../build/binsplit}")
[[ -x $binsplit ]] || { echo "no binsplit at $binsplit; build it first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/binsplit-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Member sizes from 1 to 6 MiB plus a few odd bytes, 300 of them: about 1 GiB.
members=300
sizes=()
total=0
largest=0
for ((i = 0; i < members; i++)); do
  size=$(( (1 + (i * 7919) % 6) * 1048576 + (i * 131) % 4096 ))
  sizes+=("$size")
  total=$((total + size))
  ((size > largest)) && largest=$size
done

be32() {
  printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))"
  printf "\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"
}

# [ header ][ 300 records of 40 bytes ][ members, in table order ]
{
  be32 8
  be32 $((40 * members))
  offset=$((8 + 40 * members))
  for ((i = 0; i < members; i++)); do
    be32 $offset
    be32 "${sizes[i]}"
    name=$(printf 'MEMBER %03d.DAT' "$i")
    printf %s "$name"
    head -c $((32 - ${#name})) /dev/zero
    offset=$((offset + sizes[i]))
  done
} > big.data
head -c "$total" /dev/urandom >> big.data
bytes=$(stat -c %s big.data)
cat big.data > /dev/null   # warm the page cache

now() { date +%s%N; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
rate() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.0f", b / 1048576 / (ns / 1e9) }'; }

# Runs a command and writes its peak RSS in KiB to $work/rss, through
# /usr/bin/time or, without it, a small wrapper around wait4's resource usage.
if [[ ! -x /usr/bin/time ]]; then
  cat > "$work/peak.cpp" <<'CPP'
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
    if (argc < 3) return 2;
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 2;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 2;
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
CPP
  "${CXX:-c++}" -O2 -o "$work/peak" "$work/peak.cpp"
fi
run_measured() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f %M -o "$work/rss" "$@"
  else
    "$work/peak" "$work/rss" "$@"
  fi
}

best_cp=
best_split=
best_peak=0
for round in 1 2 3; do
  sync
  t0=$(now); cp --reflink=never big.data copy.data; t1=$(now)
  ns=$((t1 - t0))
  [[ -z $best_cp || $ns -lt $best_cp ]] && best_cp=$ns
  rm -f copy.data

  rm -rf out && mkdir out && sync
  t0=$(now); (cd out && run_measured "$binsplit" ../big.data > /dev/null); t1=$(now)
  ns=$((t1 - t0))
  [[ -z $best_split || $ns -lt $best_split ]] && best_split=$ns
  peak=$(tail -n 1 "$work/rss")
  ((peak > best_peak)) && best_peak=$peak
  written=$(find out -type f | wc -l)
  [[ $written -eq $members ]] || { echo "binsplit wrote $written of $members members" >&2; exit 1; }
done
cmp -s out/"member 299.dat" <(tail -c "${sizes[299]}" big.data) || { echo "last member differs" >&2; exit 1; }

cp_rate=$(rate "$bytes" "$best_cp")
split_rate=$(rate "$bytes" "$best_split")
echo "data file: $(mib "$bytes") MiB, $members members, largest $(mib "$largest") MiB"
echo "cp:        ${cp_rate} MiB/s"
echo "binsplit:  ${split_rate} MiB/s ($(awk -v a="$split_rate" -v b="$cp_rate" 'BEGIN { printf "%.2f", a / b }') of cp)"
if ((best_peak > 0)); then
  echo "binsplit peak RSS: $(mib $((best_peak * 1024))) MiB (largest member + $(mib $((best_peak * 1024 - largest))) MiB)"
fi
