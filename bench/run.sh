#!/usr/bin/env bash
# Times morvel end to end against the yardstick (scan_floor: read(2) + std::from_chars on
# every token) and against cat, on generated narrowband files of 2,000,000 and 10,000,000
# records. Prints the median times, the ratio morvel / yardstick and morvel's peak resident
# memory.
#
# Usage: bench/run.sh [--against OTHER_MORVEL] [RUNS]
#   RUNS           timed rounds per file (default 7, or 15 with --against; odd keeps the
#                  median a real run)
#   --against      times this build's morvel and OTHER_MORVEL, another build of it, on the
#                  same files instead, the two alternating in each round (and which goes
#                  first alternating from round to round); prints both medians and the ratio
#                  this / other, and checks that both report the same figures and write the
#                  same morvel.out. To compare with an earlier commit:
#                    git worktree add /tmp/morvel-old COMMIT
#                    cmake -S /tmp/morvel-old -B /tmp/morvel-old/build -DCMAKE_BUILD_TYPE=Release \
#                      -DMORVEL_BUILD_TESTS=OFF && cmake --build /tmp/morvel-old/build -j2 --target morvel
#                    bench/run.sh --against /tmp/morvel-old/build/app/morvel
#                  Against a copy of this build itself (build/bench/app/morvel) the ratios
#                  show how far the machine alone moves them; compare on an idle machine.
#
# Builds what it needs in build/bench (Release, benchmarks on, tests off). The files go to a
# temporary folder that is removed at the end. All commands are started the same way
# (setsid, /usr/bin/time for the peak memory), one after the other in each round, so the
# overhead is the same for each and a slow spell on a shared machine hits all of them.
set -euo pipefail
export LC_ALL=C

usage="usage: bench/run.sh [--against OTHER_MORVEL] [RUNS]"
against=
if [ "${1:-}" = --against ]; then
  against=${2:?$usage}
  shift 2
  if ! [ -x "$against" ] || [ -d "$against" ]; then
    echo "bench/run.sh: $against is not a program" >&2
    exit 2
  fi
  against=$(cd "$(dirname "$against")" && pwd)/$(basename "$against")
fi
runs=${1:-$([ -n "$against" ] && echo 15 || echo 7)}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]] || [ $# -gt 1 ]; then
  echo "$usage" >&2
  exit 2
fi
source "$(dirname "$0")/common.sh"
need_time
build_targets morvel make_signal scan_floor
morvel="$build/app/morvel"
make_signal="$build/tools/make_signal"
scan_floor="$build/bench/scan_floor"

work=$(mktemp -d "${TMPDIR:-/tmp}/morvel_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# morvel writes morvel.out into its current folder; with --against each build has its own.
mkdir "$work/this" "$work/other"
cd "$work"

# timed, for morvel program $1 started in folder $2: its output goes to $2/stdout and
# $2/stderr.
timed_morvel() {
  cd "$2"
  timed "$work/name" "$2/stdout" "$2/stderr" "$1"
  cd "$work"
}

# Fails unless the run in folder $1 reported $2 samples.
check_samples() {
  if ! grep -q "Total samples = $2 " "$1/stdout"; then
    echo "bench/run.sh: morvel in $1 did not report $2 samples:" >&2
    cat "$1/stdout" >&2
    exit 1
  fi
}

# The benchmark file: narrowband noise at 100 samples per cycle, so that 2,000,000 records
# hold about 40,000 peaks, within the peak store's 50,000. Times it with
# against_yardstick or against_other_build, which read `records`, `file` and `expected_samples`.
bench_file() {
  records=$1
  file="$work/narrowband_$records.txt"
  local start=$EPOCHREALTIME
  "$make_signal" --kind narrowband --records "$records" --rate 1000 --frequency 10 --seed 1 \
    --output "$file"
  local made=$((${EPOCHREALTIME/./} - ${start/./}))
  printf '%s\n' "$file" >"$work/name"
  cat "$file" >/dev/null  # into the page cache
  cat "$file" >/dev/null
  expected_samples=$((records < 2000000 ? records : 2000000))

  local size
  size=$(stat -c %s "$file")
  echo
  printf 'narrowband, %d records, %.1f MB (generated in %s s); median of %d runs:\n' \
    "$records" "$(awk -v b="$size" 'BEGIN { print b / 1e6 }')" "$(seconds "$made")" "$runs"
  if [ -n "$against" ]; then
    against_other_build
  else
    against_yardstick
  fi
  if [ -s "$work/this/stderr" ]; then
    sed 's/^/  morvel said: /' "$work/this/stderr"
  fi
  rm -f "$file"
}

against_yardstick() {
  local -a morvel_us=() floor_us=() cat_us=()
  local morvel_peak=0 floor_peak=0
  for ((round = 1; round <= runs; round++)); do
    timed_morvel "$morvel" "$work/this"
    morvel_us+=("$elapsed")
    if ((peak > morvel_peak)); then morvel_peak=$peak; fi
    timed /dev/null "$work/floor.stdout" /dev/null "$scan_floor" "$file"
    floor_us+=("$elapsed")
    if ((peak > floor_peak)); then floor_peak=$peak; fi
    timed /dev/null /dev/null /dev/null cat "$file"
    cat_us+=("$elapsed")
  done

  # Both readers must have seen the whole input they are meant to read.
  check_samples "$work/this" "$expected_samples"
  local tokens
  tokens=$(awk '{ print $2 }' "$work/floor.stdout")
  if [ "$tokens" != $((2 * records)) ]; then
    echo "bench/run.sh: scan_floor converted $tokens numbers, not $((2 * records))" >&2
    exit 1
  fi

  local m f c
  m=$(median "${morvel_us[@]}")
  f=$(median "${floor_us[@]}")
  c=$(median "${cat_us[@]}")
  printf '  %-32s %8s s   peak %6s MiB\n' "morvel (end to end)" "$(seconds "$m")" \
    "$(mib "$morvel_peak")"
  printf '  %-32s %8s s   peak %6s MiB\n' "yardstick (scan_floor)" "$(seconds "$f")" \
    "$(mib "$floor_peak")"
  printf '  %-32s %8s s\n' "cat FILE > /dev/null" "$(seconds "$c")"
  local note="(goal <= 0.5)"
  if ((records > 2000000)); then
    note="(morvel reads only the first 2000000 records)"
  fi
  printf '  %-32s %8s       %s\n' "ratio morvel / yardstick" \
    "$(awk -v m="$m" -v f="$f" 'BEGIN { printf "%.3f", m / f }')" "$note"
  printf '  %-32s %8s MiB   (goal <= 24 MiB)\n' "morvel peak resident memory" \
    "$(mib "$morvel_peak")"
}

# This build against OTHER_MORVEL: in odd rounds this one goes first, in even rounds the other.
against_other_build() {
  local -a this_us=() other_us=()
  local this_peak=0 other_peak=0 who
  for ((round = 1; round <= runs; round++)); do
    for who in $( ((round % 2)) && echo "this other" || echo "other this"); do
      if [ "$who" = this ]; then
        timed_morvel "$morvel" "$work/this"
        this_us+=("$elapsed")
        if ((peak > this_peak)); then this_peak=$peak; fi
      else
        timed_morvel "$against" "$work/other"
        other_us+=("$elapsed")
        if ((peak > other_peak)); then other_peak=$peak; fi
      fi
    done
  done

  # The same figures and the same morvel.out, or the timings compare different work. The
  # banner may differ between builds; the report from the sample count on may not.
  check_samples "$work/this" "$expected_samples"
  if ! cmp -s <(sed -n '/Total samples/,$p' "$work/this/stdout") \
    <(sed -n '/Total samples/,$p' "$work/other/stdout") ||
    ! cmp -s "$work/this/morvel.out" "$work/other/morvel.out"; then
    echo "bench/run.sh: the two builds disagree on $file:" >&2
    diff "$work/this/stdout" "$work/other/stdout" >&2 || true
    diff "$work/this/morvel.out" "$work/other/morvel.out" >&2 || true
    exit 1
  fi

  # Besides the ratio of the medians, the median of the ratios within each round: a slow
  # spell that lasts a round hits both builds of that round alike.
  local t o paired i
  local -a ratios=()
  t=$(median "${this_us[@]}")
  o=$(median "${other_us[@]}")
  for ((i = 0; i < runs; i++)); do
    ratios+=("$(awk -v t="${this_us[i]}" -v o="${other_us[i]}" 'BEGIN { printf "%.6f", t / o }')")
  done
  paired=$(median "${ratios[@]}")
  printf '  %-32s %8s s   peak %6s MiB\n' "morvel (this build)" "$(seconds "$t")" "$(mib "$this_peak")"
  printf '  %-32s %8s s   peak %6s MiB\n' "morvel (other build)" "$(seconds "$o")" \
    "$(mib "$other_peak")"
  printf '  %-32s %8s       (within 3 %%: <= 1.030)\n' "ratio this / other" \
    "$(awk -v t="$t" -v o="$o" 'BEGIN { printf "%.3f", t / o }')"
  printf '  %-32s %8s\n' "median of the rounds' ratios" "$(awk -v r="$paired" 'BEGIN { printf "%.3f", r }')"
}

echo "morvel: $morvel"
if [ -n "$against" ]; then
  echo "other:  $against"
fi
echo "machine: $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
bench_file 2000000
bench_file 10000000
