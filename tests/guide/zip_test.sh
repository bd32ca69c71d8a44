#!/usr/bin/env bash
# Makes the Windows zip from the build in a temporary folder, checks that it holds exactly the
# programs, README.txt, LICENSE.txt and the examples (their README in Windows' terms), the
# texts with CR LF line ends, and runs the unpacked morvel.exe under Wine on each example: the
# report and morvel.out are the example's bytes with CR LF line ends, and the very files of the
# zip's examples; to_pairs.exe converts an export, and peak_law.exe gives the same density and
# draws its picture. The batch file of README.txt, as written there, analyses files whose names
# hold blanks, parentheses, !, %, &, ^ and letters of other scripts.
# usage: zip_test.sh CPACK BUILD_DIR VERSION BITS WINE_RUN PYTHON AUTHOR CONTACT
set -uo pipefail

cpack=$1
build=$2
version=$3
bits=$4
wine_run=$5
python=$6
author=$7
contact=$8
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
source "$(dirname "$0")/common.sh"

(cd "$work" && "$cpack" -G ZIP -B "$work/packages" --config "$build/CPackConfig.cmake") \
    >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack -G ZIP failed" >&2
    exit 1
}
zip="$work/packages/morvel-$version-win$bits.zip"
[ -f "$zip" ] || { echo "FAIL: cpack made no $(basename "$zip")" >&2; exit 1; }

# The programs of the zip, at its top.
programs=(morvel.exe make_signal.exe to_pairs.exe peak_law.exe)

# Exactly these files, at the top of the zip and in examples/.
expected=$(cd "$source_dir" && {
    printf '%s\n' "${programs[@]}" README.txt LICENSE.txt
    git ls-files examples 2>/dev/null || find examples -type f
} | grep -v '/\.gitignore$' | sed 's|^examples/README\.md$|examples/README.txt|' | sort)
listed=$("$python" -c 'import sys, zipfile
print("\n".join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")))' \
    "$zip" | sort)
[ "$listed" = "$expected" ] || {
    fail "the zip holds other files than expected"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$listed") >&2
}
"$python" -m zipfile -e "$zip" "$work/unpacked" || fail "the zip cannot be unpacked"

# The texts for Windows users: their sources with CR LF line ends, no line feed alone.
crlf() { sed 's/$/\r/' "$@"; }
cmp -s "$work/unpacked/README.txt" <(crlf "$source_dir/docs/windows_readme.txt") ||
    fail "README.txt is not docs/windows_readme.txt with CR LF line ends"
cmp -s "$work/unpacked/LICENSE.txt" <(crlf "$source_dir/LICENSE") ||
    fail "LICENSE.txt is not LICENSE with CR LF line ends"
cmp -s "$work/unpacked/examples/README.txt" <(crlf "$source_dir/docs/windows_examples_readme.txt") ||
    fail "examples/README.txt is not docs/windows_examples_readme.txt with CR LF line ends"
for example in narrowband broadband; do
    cmp -s "$work/unpacked/examples/$example/$example.txt" "$source_dir/examples/$example/$example.txt" ||
        fail "examples/$example/$example.txt is not the source's"
done

# The unpacked program on each example, with this build's banner in the expected report.
for example in narrowband broadband; do
    run="$work/run-$example"
    mkdir "$run"
    cp "$work/unpacked/examples/$example/$example.txt" "$run/"
    (cd "$run" && printf '%s\r\n' "$example.txt" |
        "$wine_run" "$work/unpacked/morvel.exe" >"$run/stdout" 2>"$run/stderr")
    status=$?
    [ "$status" -eq 0 ] || fail "$example: morvel.exe exited with status $status"
    [ ! -s "$run/stderr" ] || fail "$example: morvel.exe wrote to standard error: $(cat "$run/stderr")"
    with_banner "$source_dir/examples/$example/report.txt" | crlf >"$run/expected"
    cmp -s "$run/stdout" "$run/expected" || fail "$example: the report is not the example's with CR LF"
    crlf "$source_dir/examples/$example/morvel.out" >"$run/expected.out"
    cmp -s "$run/morvel.out" "$run/expected.out" ||
        fail "$example: morvel.out is not the example's with CR LF"
    # What `fc /b` compares a user's run with: the zip's own files.
    cmp -s "$run/stdout" "$work/unpacked/examples/$example/report.txt" ||
        fail "$example: the zip's report.txt is not what morvel.exe prints"
    cmp -s "$run/morvel.out" "$work/unpacked/examples/$example/morvel.out" ||
        fail "$example: the zip's morvel.out is not what morvel.exe writes"
done

# The unpacked converter on a German spreadsheet export, names with blanks: the pairs, with LF
# line ends as on Linux.
convert="$work/run-to_pairs"
mkdir "$convert"
printf 'Zeit [s];Beschleunigung [g]\r\n0,000;0,125\r\n0,001;-0,5\r\n0,002;1,25E-3\r\n' \
    >"$convert/Messung 3.csv"
(cd "$convert" && "$wine_run" "$work/unpacked/to_pairs.exe" "Messung 3.csv" "Paare 3.txt" \
    >"$convert/stdout" 2>"$convert/stderr")
status=$?
[ "$status" -eq 0 ] || fail "to_pairs.exe exited with status $status: $(cat "$convert/stderr")"
printf '0 0.125\n0.001 -0.5\n0.002 0.00125\n' | cmp -s - "$convert/Paare 3.txt" ||
    fail "to_pairs.exe wrote other pairs: $(od -c "$convert/Paare 3.txt" | head -5)"

# The unpacked peak_law.exe: the density of the whole example is its morvel.out (with CR LF),
# and it draws the picture.
run="$work/run-peak_law"
mkdir "$run"
cp "$work/unpacked/examples/broadband/broadband.txt" "$run/"
(cd "$run" && "$wine_run" "$work/unpacked/peak_law.exe" --density density.out --svg picture.svg \
    broadband.txt >"$run/stdout" 2>"$run/stderr")
status=$?
[ "$status" -eq 0 ] || fail "peak_law.exe exited with status $status: $(cat "$run/stderr")"
grep -q '^# centre rayleigh rice sampled' "$run/stdout" || fail "peak_law.exe printed no laws"
cmp -s "$run/density.out" "$work/run-broadband/expected.out" ||
    fail "peak_law.exe --density is not the example's morvel.out with CR LF"
grep -q '</svg>' "$run/picture.svg" 2>/dev/null || fail "peak_law.exe --svg drew no picture"

# README.txt's batch file, as the zip gives it, with the unpacked morvel.exe for C:\morvel's:
# every name is analysed in its folder, and its status printed. (Wine's chcp keeps its code
# page, so the status lines of names outside ASCII are not compared: cmd writes them in it.)
batch="$work/run-batch"
mkdir "$batch"
names=("Achtung!.txt" "Lauf (2).txt" "a b.txt" "x & y.txt" "50%.txt" "Pr$(printf '\xc3\xbc')fung^1.txt"
       "$(printf '\xce\x94') Messung.txt")
for name in "${names[@]}"; do
    cp "$work/unpacked/examples/narrowband/narrowband.txt" "$batch/$name"
done
unpacked_windows="Z:$(printf '%s' "$work/unpacked" | tr / '\\')"
"$python" - "$work/unpacked/README.txt" "$unpacked_windows" >"$work/run.bat" <<'EOF'
import sys
lines = open(sys.argv[1], "rb").read().decode("utf-8").split("\r\n")
start = lines.index("  @echo off")
end = lines.index("", start)
batch = "".join(line[2:].replace("C:\\morvel", sys.argv[2]) + "\r\n" for line in lines[start:end])
sys.stdout.buffer.write(batch.encode("utf-8"))
EOF
grep -q 'morvel.exe' "$work/run.bat" || fail "README.txt holds no batch file that runs morvel.exe"
(cd "$batch" && "$wine_run" cmd /c "$(printf 'Z:%s' "$work/run.bat" | tr / '\\')" \
    >"$work/batch.out" 2>"$work/batch.err")
for name in "${names[@]}"; do
    results="$batch/${name%.txt}-results"
    shown="..\\$name"
    # The report of the example, with the name given as the argument: shown after the prompt.
    with_banner "$source_dir/examples/narrowband/report.txt" |
        "$python" -c 'import os, sys
shown = os.fsencode(sys.argv[1])
text = sys.stdin.buffer.read().replace(b" Input filename \n", b" Input filename \n" + shown + b"\n")
sys.stdout.buffer.write(text.replace(b"File: narrowband.txt opened.", b"File: " + shown + b" opened."))' \
            "$shown" | crlf >"$work/expected-batch"
    cmp -s "$results/report.txt" "$work/expected-batch" ||
        fail "the batch file's report on \"$name\" is not the example's: $(head -c 600 "$results/report.txt" 2>&1)"
    cmp -s "$results/morvel.out" "$work/run-narrowband/expected.out" ||
        fail "the batch file's morvel.out for \"$name\" is not the example's"
    [ ! -s "$results/problems.txt" ] || fail "\"$name\": $(cat "$results/problems.txt")"
    if printf '%s' "$name" | LC_ALL=C grep -q '^[ -~]*$'; then
        grep -qxF "$name: status 0"$'\r' "$work/batch.out" ||
            fail "the batch file printed no status 0 for \"$name\": $(cat "$work/batch.out")"
    fi
done

finish "the $bits-bit zip holds what it should, and its morvel.exe and peak_law.exe give the examples' bytes"
