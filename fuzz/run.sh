#!/usr/bin/env bash
# Builds a fuzz target against libFuzzer with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and fuzzes it, one process on one core.
#
#   fuzz/run.sh TARGET [SECONDS] [libFuzzer options...]
#
# TARGET is scanner, number_text, analysis or to_pairs; SECONDS defaults to 600. The build is
# CMake's "fuzz" configure preset, in build/fuzz (CXX_FUZZ names another clang++). New inputs go
# to build/fuzz/runs/TARGET/corpus (the committed corpus/TARGET is read, never written); a
# crashing input is written to build/fuzz/runs/TARGET/ as crash-*. Needs clang++ and Debian's
# libclang-rt-14-dev (libFuzzer and the sanitizer runtimes for clang).
set -euo pipefail

usage="usage: fuzz/run.sh TARGET [SECONDS] [libFuzzer options...]"
target=${1:?$usage}
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
case $target in
scanner | number_text | analysis | to_pairs) ;;
*)
    echo "fuzz/run.sh: no fuzz target '$target' (scanner, number_text, analysis or to_pairs)" >&2
    exit 2
    ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build/fuzz"
out="$build/runs/$target"

compiler=()
if [ -n "${CXX_FUZZ:-}" ]; then
    compiler=(-DCMAKE_CXX_COMPILER="$CXX_FUZZ")
fi
mkdir -p "$build"
log="$build/run-build.log"
if ! (cd "$root" && cmake --preset fuzz "${compiler[@]}" &&
    cmake --build "$build" -j2 --target "fuzz_$target") >"$log" 2>&1; then
    cat "$log" >&2
    echo "fuzz/run.sh: could not build fuzz_$target (the log above is in $log)" >&2
    exit 1
fi

# The text-reading targets get a dictionary of number pieces.
dict=()
if [ "$target" != number_text ]; then
    dict=(-dict="$here/numbers.dict")
fi

mkdir -p "$out/corpus"
cd "$out"
exec "$build/fuzz/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "$@" corpus "$here/corpus/$target"
