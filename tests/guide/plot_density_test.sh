#!/usr/bin/env bash
# Tests of tools/plot_density.
#   plot_density_test.sh errors PLOT_DENSITY DENSITY_FILE PEAK_LAW DATA: bad usage and bad
#     input give a clear message and the documented status, and leave no image behind; the
#     gnuplot script (caught by a stand-in for gnuplot) has the titles, legends, steps and
#     ticks it should. No gnuplot needed.
#   plot_density_test.sh render PLOT_DENSITY DENSITY_FILE PEAK_LAW DATA: draws DENSITY_FILE
#     (a morvel.out made from DATA), with and without --signal, and checks the PNGs; fails
#     without gnuplot.
# Every image is written to a temporary folder; none lands beside the fixtures.
set -uo pipefail

mode=$1
plot=$2
density=$3
export PEAK_LAW=$4
data=$5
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
# MESSAGE_FRAGMENT on one "plot_density: " line of standard error, and writes no image.
expect_failure() {
    local name=$1 want_status=$2 fragment=$3
    shift 3
    run_plot "$@"
    [ "$status" -eq "$want_status" ] || fail "$name: status $status, expected $want_status"
    [[ $err == "plot_density: "*"$fragment"* ]] ||
        fail "$name: expected a message with '$fragment', got '$err'"
    [ -z "$out" ] || fail "$name: printed '$out' on standard output"
    if compgen -G "$work/run/*.png" >/dev/null; then
        fail "$name: left an image behind"
    fi
}

# png_size FILE: prints "WIDTHxHEIGHT" from the PNG header, or nothing if FILE is no PNG.
png_size() {
    local signature
    signature=$(od -An -tx1 -N16 "$1" | tr -d ' \n')
    [ "$signature" = "89504e470d0a1a0a0000000d49484452" ] || return 0
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4,
                                                  (($5 * 256 + $6) * 256 + $7) * 256 + $8 }'
}

# expect_png NAME FILE SIZE: FILE is a non-empty PNG of SIZE pixels.
expect_png() {
    local name=$1 file=$2 want=$3
    if [ ! -s "$file" ]; then
        fail "$name: no image $file"
        return
    fi
    local size
    size=$(png_size "$file")
    [ "$size" = "$want" ] || fail "$name: $file is '${size:-not a PNG}', expected $want"
}

# A stand-in for gnuplot: keeps the script it is given in $work/script.gp and writes a
# placeholder where the script sets its output.
cat >"$work/fake-gnuplot" <<END
#!/usr/bin/env bash
tee "$work/script.gp" | sed -n "s/^set output '\\(.*\\)'\$/\\1/p" | {
    read -r png && printf 'image' >"\$png"
}
END
chmod +x "$work/fake-gnuplot"

# The lines of the data block NAME in $work/script.gp.
block() {
    awk -v start="\$$1 << EOD" '$0 == start { inside = 1; next } $0 == "EOD" { inside = 0 }
                                 inside' "$work/script.gp"
}

# expect_script NAME FRAGMENT...: the last script holds each FRAGMENT.
expect_script() {
    local name=$1 fragment
    shift
    for fragment in "$@"; do
        grep -qF -- "$fragment" "$work/script.gp" || fail "$name: the script has no '$fragment'"
    done
}

case "$mode" in
errors)
    lines=$(wc -l <"$density")
    [ "$lines" -eq 27 ] || { echo "the fixture $density has $lines lines, not 27" >&2; exit 1; }
    # Bad input: each file differs from a good one in one fault.
    sed -n 1,26p "$density" >"$work/short.out"
    { cat "$density"; echo '       6.625            0'; } >"$work/long.out"
    : >"$work/empty.out"
    sed '1s/.*/nsigma density/' "$density" >"$work/header.out"
    sed '3s/0\.375/0.4/' "$density" >"$work/centre.out"
    sed '2,$s/ [^ ]*$/ nan/' "$density" >"$work/nopeaks.out"
    sed '5s/ [^ ]*$/ abc/' "$density" >"$work/word.out"
    sed '5s/ [^ ]*$/ -0.5/' "$density" >"$work/negative.out"
    sed '7s/$/ 1/' "$density" >"$work/three.out"
    tr ' ' ',' <"$density" >"$work/commas.out"
    expect_failure missing 1 "no such file" "$work/absent.out"
    expect_failure "missing default" 1 "morvel.out: no such file"
    expect_failure directory 1 "not a regular file" "$work"
    expect_failure empty 1 "the file is empty" "$work/empty.out"
    expect_failure short 1 "only 26 lines, expected 27" "$work/short.out"
    expect_failure long 1 "line 28: more than 27 lines" "$work/long.out"
    expect_failure header 1 "line 1: expected \"0 0\"" "$work/header.out"
    expect_failure centre 1 "line 3: expected the bin centre 0.375" "$work/centre.out"
    expect_failure "no peaks" 1 "line 2: the density is \"nan\"" "$work/nopeaks.out"
    expect_failure word 1 "line 5: expected a density" "$work/word.out"
    expect_failure negative 1 "line 5: expected a density" "$work/negative.out"
    expect_failure "three columns" 1 "line 7: expected a bin centre and a density" "$work/three.out"
    expect_failure commas 1 "line 1: expected \"0 0\"" "$work/commas.out"
    # Bad usage.
    expect_failure "unknown option" 2 "unknown option '--colour'" --colour "$density"
    expect_failure "two files" 2 "one input file at most" "$density" "$density"
    expect_failure "bad size" 2 "--size must be WIDTHxHEIGHT" --size 900 "$density"
    expect_failure "no value" 2 "--output needs a value" "$density" --output
    expect_failure "no data" 2 "--signal needs a value" "$density" --signal
    # No gnuplot: a clear message naming the package, not a shell error.
    GNUPLOT=/nonexistent/gnuplot expect_failure "no gnuplot" 3 "install it (Debian: apt-get install gnuplot-nox)" "$density"
    GNUPLOT=/nonexistent/gnuplot expect_failure "no gnuplot, data" 3 "gnuplot not found" --signal "$data" "$density"
    # --signal: peak_law missing, failing on the data, or giving something else than laws.
    PEAK_LAW=/nonexistent/peak_law expect_failure "no peak_law" 3 "peak_law not found ('/nonexistent/peak_law')" --signal "$data" "$density"
    expect_failure "absent data" 1 "peak_law could not give the laws for $work/absent.txt:"$'\n'"peak_law: cannot read" --signal "$work/absent.txt" "$density"
    printf '0 2\n1 2\n2 2\n' >"$work/constant.txt"
    expect_failure "constant data" 1 "sigma is 0" --signal "$work/constant.txt" "$density"
    PEAK_LAW=/bin/true expect_failure "no laws" 1 "unexpected output from peak_law (/bin/true)" --signal "$data" "$density"
    run_plot --help
    [ "$status" -eq 0 ] && [[ $out == Usage:* ]] || fail "--help: status $status, '$out'"
    [[ $out == *"--signal DATA"* && $out == *PEAK_LAW* ]] || fail "--help does not describe --signal"

    # The script. Without --signal: the title names the folder of a bare morvel.out, only
    # Rayleigh's steps are drawn, and on the logarithmic panel they stop at the last bin
    # above its floor (5.375, 3.1e-6; 5.625 holds 8.2e-7) instead of running along the axis.
    mkdir -p "$work/run"
    cp "$density" "$work/run/morvel.out"
    (cd "$work/run" && GNUPLOT="$work/fake-gnuplot" "$plot" >"$work/stdout" 2>"$work/stderr") ||
        fail "script: $(cat "$work/stderr")"
    expect_script script "title 'Peak density of run/morvel.out'" "'Rayleigh bin average'" \
        "'1' 1," "'0.1' 0.1"
    ! grep -qF -e "Rice" -e "1e%L" "$work/script.gp" || fail "script: Rice's law or 1e0 is drawn"
    [ "$(block rayleigh_linear | tail -n 1)" = "6.500 1.049822200e-08" ] ||
        fail "script: the linear Rayleigh steps end at '$(block rayleigh_linear | tail -n 1)'"
    [ "$(block rayleigh_log | tail -n 1)" = "5.500 3.059585443e-06" ] ||
        fail "script: the logarithmic Rayleigh steps end at '$(block rayleigh_log | tail -n 1)'"
    [ "$(block rayleigh_log | awk '$2 + 0 < 1e-6' | wc -l)" -eq 0 ] ||
        fail "script: a logarithmic Rayleigh step lies below the floor"
    # With --signal: the data file in the title, Rice's law with alpha in the legend, and its
    # steps (peak_law's column) on both panels, likewise above the floor.
    GNUPLOT="$work/fake-gnuplot" "$plot" --signal "$data" -o "$work/laws.png" "$density" \
        >"$work/stdout" 2>"$work/stderr" || fail "script with data: $(cat "$work/stderr")"
    expect_script "script with data" "(data: $data)'" "'Rice bin average, alpha = 0.995'"
    "$PEAK_LAW" "$data" | awk '!/^#/ { print $1 + 0, $3 }' >"$work/rice.txt"
    [ "$(block rice_linear | awk 'NR % 2 == 0 { print $1 - 0.125, $2 }')" = "$(cat "$work/rice.txt")" ] ||
        fail "script with data: the Rice steps are not peak_law's bin averages"
    [ "$(block rice_log | awk '$2 + 0 < 1e-6' | wc -l)" -eq 0 ] &&
        [ "$(block rice_log | wc -l)" -gt 0 ] ||
        fail "script with data: the logarithmic Rice steps are missing or below the floor"
    ;;
render)
    if ! command -v "${GNUPLOT:-gnuplot}" >/dev/null 2>&1; then
        echo "FAIL: gnuplot is not installed (Debian: apt-get install gnuplot-nox)" >&2
        exit 1
    fi
    fixtures=$(dirname -- "$density")
    touch "$work/start"
    # The default: morvel.out in the current folder, drawn into morvel.png beside it.
    mkdir -p "$work/run"
    cp "$density" "$work/run/morvel.out"
    (cd "$work/run" && "$plot" >"$work/stdout" 2>"$work/stderr")
    status=$?
    [ "$status" -eq 0 ] || fail "default: status $status: $(cat "$work/stderr")"
    [ "$(cat "$work/stdout")" = "morvel.png" ] || fail "default: printed '$(cat "$work/stdout")'"
    [ ! -s "$work/stderr" ] || fail "default: messages: $(cat "$work/stderr")"
    expect_png default "$work/run/morvel.png" 900x1000
    # Another folder, another name, CR LF line ends, a title that needs quoting, a size.
    mkdir -p "$work/other"
    sed 's/$/\r/' "$density" >"$work/other/run 1.out"
    "$plot" --title "O'Brien's \"run\" 1" --size 640x480 "$work/other/run 1.out" >"$work/stdout" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "named: status $status: $(cat "$work/stdout")"
    expect_png named "$work/other/run 1.png" 640x480
    "$plot" -o "$work/chosen.png" "$density" >"$work/stdout" 2>&1 || fail "--output: $(cat "$work/stdout")"
    expect_png output "$work/chosen.png" 900x1000
    # With Rice's law for the data the density was made from.
    "$plot" --signal "$data" -o "$work/laws.png" "$density" >"$work/stdout" 2>&1 ||
        fail "--signal: $(cat "$work/stdout")"
    expect_png "--signal" "$work/laws.png" 900x1000
    [ -z "$(find "$fixtures" -maxdepth 1 -name '*.png' -newer "$work/start")" ] ||
        fail "an image was written beside the fixtures in $fixtures"
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

finish "all passed"
