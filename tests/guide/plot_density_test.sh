#!/usr/bin/env bash
# Tests of tools/plot_density, the wrapper of peak_law --svg.
#   plot_density_test.sh errors PLOT_DENSITY PEAK_LAW DATA: bad usage, a missing peak_law and
#     data that peak_law refuses give a clear message and the documented status, and leave no
#     picture behind.
#   plot_density_test.sh render PLOT_DENSITY PEAK_LAW DATA: draws DATA, by default into the
#     current folder under DATA's name, or where --output says (a name with blanks and
#     quotes); the picture is peak_law's own, well-formed XML, and drawn by rsvg-convert.
# Every picture is written to a temporary folder; none lands beside the data.
set -uo pipefail

mode=$1
plot=$2
export PEAK_LAW=$3
data=$4
source "$(dirname "$0")/common.sh"

# Runs plot_density in $work/run with the given arguments; sets status, out and err.
run_plot() {
    rm -rf -- "$work/run"
    mkdir -p "$work/run"
    (cd "$work/run" && "$plot" "$@" >"$work/stdout" 2>"$work/stderr")
    status=$?
    out=$(cat "$work/stdout")
    err=$(cat "$work/stderr")
}

# expect_failure NAME STATUS MESSAGE_FRAGMENT ARGS...: the run fails with STATUS, says
# MESSAGE_FRAGMENT on standard error, and writes no picture.
expect_failure() {
    local name=$1 want_status=$2 fragment=$3
    shift 3
    run_plot "$@"
    [ "$status" -eq "$want_status" ] || fail "$name: status $status, expected $want_status"
    [[ $err == *"$fragment"* ]] || fail "$name: expected a message with '$fragment', got '$err'"
    [ -z "$out" ] || fail "$name: printed '$out' on standard output"
    if compgen -G "$work/run/*.svg" >/dev/null; then
        fail "$name: left a picture behind"
    fi
}

case "$mode" in
errors)
    expect_failure "no data" 2 "plot_density: no data file was given"
    expect_failure "unknown option" 2 "plot_density: unknown option '--colour'" --colour "$data"
    expect_failure "two files" 2 "plot_density: one data file at most, not 2" "$data" "$data"
    expect_failure "no value" 2 "plot_density: --output needs a value" "$data" --output
    PEAK_LAW=/nonexistent/peak_law expect_failure "no peak_law" 3 \
        "plot_density: peak_law not found ('/nonexistent/peak_law')" "$data"
    expect_failure "absent data" 1 "peak_law: cannot read $work/absent.txt" "$work/absent.txt"
    printf '0 2\n1 2\n2 2\n' >"$work/constant.txt"
    expect_failure "constant data" 1 "peak_law: $work/constant.txt: every sample is 2 G, a constant signal" "$work/constant.txt"
    run_plot --help
    [ "$status" -eq 0 ] && [[ $out == "Usage: plot_density [-o SVG] DATA"* ]] ||
        fail "--help: status $status, '$out'"
    [[ $out == *"peak_law --svg SVG DATA"* && $out == *PEAK_LAW* ]] ||
        fail "--help does not say what it runs"
    ;;
render)
    for tool in xmllint rsvg-convert; do
        command -v "$tool" >/dev/null 2>&1 ||
            { echo "FAIL: $tool is not installed (Debian: libxml2-utils, librsvg2-bin)" >&2; exit 1; }
    done
    folder=$(dirname -- "$data")
    touch "$work/start"
    # The default: DATA's name with .svg, in the current folder.
    run_plot "$data"
    name=$(basename -- "$data")
    svg="$work/run/${name%.*}.svg"
    [ "$status" -eq 0 ] || fail "default: status $status: $err"
    [ "$out" = "${name%.*}.svg" ] || fail "default: printed '$out'"
    "$PEAK_LAW" --svg "$work/direct.svg" "$data" >/dev/null 2>&1 || fail "peak_law --svg failed"
    cmp -s "$svg" "$work/direct.svg" || fail "default: the picture is not peak_law's"
    # --output, to a name with blanks and a quote.
    mkdir -p "$work/other"
    "$plot" --output "$work/other/O'Brien run 1.svg" "$data" >"$work/stdout" 2>&1 ||
        fail "--output: $(cat "$work/stdout")"
    for picture in "$svg" "$work/other/O'Brien run 1.svg"; do
        [ -s "$picture" ] || { fail "no picture $picture"; continue; }
        xmllint --noout "$picture" 2>"$work/xmllint" || fail "$picture: $(cat "$work/xmllint")"
        rsvg-convert -o "$work/picture.png" "$picture" 2>"$work/rsvg" ||
            fail "rsvg-convert cannot draw $picture: $(cat "$work/rsvg")"
        [ -s "$work/picture.png" ] || fail "rsvg-convert drew nothing for $picture"
        rm -f "$work/picture.png"
    done
    [ -z "$(find "$folder" -maxdepth 1 -name '*.svg' -newer "$work/start")" ] ||
        fail "a picture was written beside the data in $folder"
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

finish "all passed"
