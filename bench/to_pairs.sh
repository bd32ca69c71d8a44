#!/usr/bin/env bash
# Times to_pairs converting a spreadsheet export of 2,000,000 rows (a header line, four columns
# separated by semicolons, decimal commas, CR LF line ends, as a German Excel writes them) and,
# in the same rounds, morvel on the pairs it wrote. Prints the medians and the ratio
# to_pairs / morvel (goal: at most 3), and checks that morvel's report from the converted
# pairs is the report from the same numbers written directly.
#
# Usage: bench/to_pairs.sh [RUNS]   (RUNS: timed rounds, default 7; odd keeps the median a run)
#
# Builds what it needs in build/bench (Release, tests off) and writes the export there, in
# build/bench/to_pairs_data (made once, kept for later runs, never part of the sources). Each
# round removes the previous OUTPUT first, so every conversion writes a new file; the two
# programs are started the same way, one after the other, so that a slow spell on a shared
# machine hits both.
set -euo pipefail
export LC_ALL=C

runs=${1:-7}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]] || [ $# -gt 1 ]; then
  echo "usage: bench/to_pairs.sh [RUNS]" >&2
  exit 2
fi

source "$(dirname "$0")/common.sh"
build_targets morvel make_signal to_pairs
morvel="$build/app/morvel"
to_pairs="$build/tools/to_pairs"

data="$build/to_pairs_data"
mkdir -p "$data"
cd "$data"
records=2000000
# The direct pairs: narrowband noise, time with four decimals, acceleration with six.
if ! [ -s direct.txt ] || ! [ -s export.csv ]; then
  "$build/tools/make_signal" --kind narrowband --records "$records" --rate 1000 --frequency 10 \
    --seed 1 --output direct.txt
  # The export: the same time and acceleration, and two more channels, with decimal commas.
  awk 'BEGIN { printf "Zeit [s];Kanal 1 [g];Kanal 2 [g];Kanal 3 [g]\r\n" }
       { printf "%s;%s;%.6f;%.6f\r\n", $1, $2, $2 * 0.5, -$2 }' direct.txt | tr . , >export.csv
fi
# Into the page cache as the system's read-ahead puts a file read from disk, in large pages,
# whatever the state that the export was made in: as awk and tr wrote it, a few KiB at a time,
# its small pages cost to_pairs' mapping of it about 7 ms more (and the figures would depend on
# whether the data were made since the machine started). The pairs that morvel reads are as
# to_pairs wrote them, a megabyte at a time.
sync export.csv
if ! dd if=export.csv iflag=nocache count=0 status=none; then
  echo "bench/to_pairs.sh: could not drop export.csv from the page cache; it is timed as it lies" >&2
fi
cat export.csv direct.txt >/dev/null

# Runs "$@" with stdin from file $1, stdout and stderr to files $2 and $3; sets `elapsed` (wall
# clock) and `cpu` (user and system time, which a busy machine disturbs less), in microseconds.
# Fails on a non-zero exit. (Like common.sh's timed, but with the CPU time to the millisecond.)
timed_cpu() {
  local input=$1 output=$2 errors=$3
  shift 3
  local start=$EPOCHREALTIME
  local TIMEFORMAT='%3U %3S'
  if ! { time setsid -w "$@" <"$input" >"$output" 2>"$errors"; } 2>"$data/cpu"; then
    cat "$errors" >&2
    echo "bench/to_pairs.sh: '$*' failed" >&2
    exit 1
  fi
  local stop=$EPOCHREALTIME
  elapsed=$((${stop/./} - ${start/./}))
  cpu=$(awk '{ printf "%d", ($1 + $2) * 1e6 }' "$data/cpu")
}

printf 'pairs.txt\n' >name
printf 'direct.txt\n' >direct_name
timed_cpu direct_name direct_report.txt /dev/null "$morvel"
cp morvel.out direct_morvel.out

declare -a convert_us=() morvel_us=() convert_cpu=() morvel_cpu=()
for ((round = 1; round <= runs; round++)); do
  rm -f pairs.txt
  timed_cpu /dev/null /dev/null convert_report.txt "$to_pairs" export.csv pairs.txt
  convert_us+=("$elapsed")
  convert_cpu+=("$cpu")
  timed_cpu name report.txt /dev/null "$morvel"
  morvel_us+=("$elapsed")
  morvel_cpu+=("$cpu")
done

# The figures from the converted pairs are those from the numbers written directly.
if ! cmp -s <(sed -n '/Total samples/,$p' report.txt) \
  <(sed -n '/Total samples/,$p' direct_report.txt) || ! cmp -s morvel.out direct_morvel.out; then
  echo "bench/to_pairs.sh: morvel reports other figures from the converted pairs" >&2
  diff direct_report.txt report.txt >&2 || true
  exit 1
fi
grep -q "Total samples = $records " report.txt || {
  echo "bench/to_pairs.sh: morvel did not read $records records" >&2
  exit 1
}

c=$(median "${convert_us[@]}")
m=$(median "${morvel_us[@]}")
echo "machine: $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
printf 'export: %d rows, %.1f MB; pairs: %.1f MB; median of %d rounds:\n' "$records" \
  "$(awk -v b="$(stat -c %s export.csv)" 'BEGIN { print b / 1e6 }')" \
  "$(awk -v b="$(stat -c %s pairs.txt)" 'BEGIN { print b / 1e6 }')" "$runs"
cc=$(median "${convert_cpu[@]}")
mc=$(median "${morvel_cpu[@]}")
printf '  %-36s %8s s   cpu %s s\n' "to_pairs export.csv pairs.txt" "$(seconds "$c")" \
  "$(seconds "$cc")"
printf '  %-36s %8s s   cpu %s s\n' "morvel on pairs.txt" "$(seconds "$m")" "$(seconds "$mc")"
printf '  %-36s %8s       (goal <= 3; cpu %s)\n' "ratio to_pairs / morvel" \
  "$(awk -v c="$c" -v m="$m" 'BEGIN { printf "%.2f", c / m }')" \
  "$(awk -v c="$cc" -v m="$mc" 'BEGIN { printf "%.2f", (m > 0 ? c / m : 0) }')"
sed 's/^/  to_pairs said: /' convert_report.txt
