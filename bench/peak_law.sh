#!/usr/bin/env bash
# Times peak_law beside morvel in one run, on a generated narrowband file of 10,500,000
# records (about 200 MB): morvel reads its first 2,000,000 records, peak_law all of them, twice
# (the sums, then the peaks and the laws). Prints the median times, the time per record of
# each and their ratio, and the peak resident memory of each; fails if peak_law takes more
# than 2.5 times morvel's time per record or more than 24 MiB.
#
# Usage: bench/peak_law.sh [RUNS]
#   RUNS  timed rounds (default 5; odd keeps the median a real run). In each round both
#         programs run once, which goes first alternating from round to round.
#
# Builds what it needs in build/bench (Release, tests off). The file is made once by
# make_signal into build/bench/peak_law_bench.txt and kept there for later runs (the build
# folder is never committed).
set -euo pipefail
export LC_ALL=C

runs=${1:-5}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]] || [ $# -gt 1 ]; then
  echo "usage: bench/peak_law.sh [RUNS]" >&2
  exit 2
fi
source "$(dirname "$0")/common.sh"
need_time

readonly RECORDS=10500000
readonly MORVEL_RECORDS=2000000
readonly MOST_RATIO=2.5
readonly MOST_MIB=24

build_targets morvel make_signal peak_law
data="$build/peak_law_bench.txt"
if ! [ -s "$data" ]; then
  "$build/tools/make_signal" --kind narrowband --records "$RECORDS" --seed 1 --output "$data"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/morvel_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$data" >"$work/name"

morvel_times=()
law_times=()
morvel_peak=0
law_peak=0
cd "$work"  # morvel writes morvel.out into its current folder
for ((round = 0; round < runs; round++)); do
  for which in $((round % 2)) $((1 - round % 2)); do
    if [ "$which" -eq 0 ]; then
      timed "$work/name" "$work/out" "$work/err" "$build/app/morvel"
      grep -q "Total samples = $MORVEL_RECORDS " "$work/out" ||
        { echo "bench/peak_law.sh: morvel did not read $MORVEL_RECORDS records" >&2; exit 1; }
      morvel_times+=("$elapsed")
      morvel_peak=$((peak > morvel_peak ? peak : morvel_peak))
    else
      timed /dev/null "$work/out" "$work/err" "$build/tools/peak_law" "$data"
      grep -qx "# records = $RECORDS" "$work/out" ||
        { echo "bench/peak_law.sh: peak_law did not read $RECORDS records" >&2; exit 1; }
      law_times+=("$elapsed")
      law_peak=$((peak > law_peak ? peak : law_peak))
    fi
  done
done

morvel_median=$(median "${morvel_times[@]}")
law_median=$(median "${law_times[@]}")
awk -v m="$morvel_median" -v l="$law_median" -v mp="$morvel_peak" -v lp="$law_peak" \
  -v mr="$MORVEL_RECORDS" -v lr="$RECORDS" -v most_ratio="$MOST_RATIO" \
  -v most_mib="$MOST_MIB" -v runs="$runs" -v size="$(stat -c %s "$data")" 'BEGIN {
  per_m = m * 1000 / mr
  per_l = l * 1000 / lr
  ratio = per_l / per_m
  printf "file: %d records, %.1f MB; medians of %d runs\n", lr, size / 1e6, runs
  printf "morvel    %8.4f s  %6.1f ns per record (%d records read)  peak memory %6.1f MiB\n",
         m / 1e6, per_m, mr, mp / 1024
  printf "peak_law  %8.4f s  %6.1f ns per record (%d records, read twice)  peak memory %6.1f MiB\n",
         l / 1e6, per_l, lr, lp / 1024
  printf "peak_law / morvel per record: %.2f (at most %.1f); peak_law memory at most %d MiB\n",
         ratio, most_ratio, most_mib
  failed = 0
  if (ratio > most_ratio) { print "FAIL: peak_law takes too long per record"; failed = 1 }
  if (lp / 1024 > most_mib) { print "FAIL: peak_law takes too much memory"; failed = 1 }
  if (!failed) print "PASS"
  exit failed
}'
