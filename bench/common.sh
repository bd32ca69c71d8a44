# Shared by the benchmark scripts (sourced, after `set -euo pipefail`): the build they time and
# the timing of one run. Sets `root` (the sources) and `build` (build/bench).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench"

# Builds the targets named in build/bench (Release, benchmarks on, tests off).
build_targets() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BUILD_BENCHMARKS=ON \
    -DMORVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}

# Fails unless /usr/bin/time is there, for the peak memory.
need_time() {
  if ! [ -x /usr/bin/time ]; then
    echo "$(basename "$0"): needs /usr/bin/time (Debian package 'time')" >&2
    exit 1
  fi
}

# Runs "$@" detached from the terminal under /usr/bin/time, stdin from file $1, stdout to
# file $2, stderr to file $3. Sets `elapsed` (microseconds, wall clock) and `peak` (KiB).
# Fails on an exit status other than 0 and 2 (morvel's after a notice, such as the records
# left out of a long file). All commands are started the same way, so the overhead is the
# same for each.
timed() {
  local input=$1 output=$2 errors=$3
  shift 3
  local rss
  rss=$(mktemp "${TMPDIR:-/tmp}/morvel_rss.XXXXXX")
  local start=$EPOCHREALTIME status=0
  setsid -w /usr/bin/time -q -f '%M' -o "$rss" "$@" <"$input" >"$output" 2>"$errors" ||
    status=$?
  local stop=$EPOCHREALTIME
  if [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then
    cat "$errors" >&2
    echo "$(basename "$0"): '$*' failed with status $status" >&2
    exit 1
  fi
  elapsed=$((${stop/./} - ${start/./}))
  peak=$(tail -n 1 "$rss")
  rm -f "$rss"
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

seconds() {
  awk -v us="$1" 'BEGIN { printf "%.4f", us / 1e6 }'
}

mib() {
  awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}
