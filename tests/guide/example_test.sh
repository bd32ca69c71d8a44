#!/usr/bin/env bash
# Checks one example in examples/NAME/:
#   - the make_signal command that examples/README.md gives for NAME.txt remakes it exactly;
#   - morvel, run detached from any terminal in a fresh folder with the file name on standard
#     input, prints report.txt (with this build's banner) and writes morvel.out, byte for byte;
#   - the independent model (tests/reference/morvel_model.py), run by PYTHON, computes the
#     same report and morvel.out. Without the PYTHON argument this part is left out (the
#     install and package tests check only the installed programs).
# usage: example_test.sh NAME MORVEL MAKE_SIGNAL EXAMPLES_DIR AUTHOR CONTACT [PYTHON]
set -uo pipefail

name=$1
morvel=$2
make_signal=$3
examples=$4
author=$5
contact=$6
check_model=$(($# >= 7))
python=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
model="$here/../reference/morvel_model.py"
example="$examples/$name"
source "$(dirname "$0")/common.sh"

# 1. The documented command remakes the input.
command_line=$(grep -E "^make_signal .* --output $name\.txt\$" "$examples/README.md")
if [ "$(printf '%s\n' "$command_line" | grep -c .)" -ne 1 ]; then
    fail "examples/README.md should give one 'make_signal ... --output $name.txt' line"
else
    read -r -a words <<<"$command_line"
    mkdir "$work/made"
    (cd "$work/made" && "$make_signal" "${words[@]:1}") || fail "make_signal failed: $command_line"
    cmp -s "$work/made/$name.txt" "$example/$name.txt" ||
        fail "'$command_line' does not remake $name.txt"
fi

# 2. morvel gives the expected report and morvel.out. The expected report has the default
# banner; this build may have been configured with another author and contact.
mkdir "$work/run"
cp "$example/$name.txt" "$work/run/"
(cd "$work/run" && printf '%s\n' "$name.txt" | setsid -w "$morvel" >"$work/stdout" 2>"$work/stderr")
status=$?
[ "$status" -eq 0 ] || fail "morvel exited with status $status"
[ ! -s "$work/stderr" ] || fail "morvel wrote to standard error: $(cat "$work/stderr")"
with_banner "$example/report.txt" >"$work/expected_report"
cmp "$work/stdout" "$work/expected_report" || {
    fail "the report differs from $name/report.txt"
    diff "$work/expected_report" "$work/stdout" | head -20 >&2
}
cmp "$work/run/morvel.out" "$example/morvel.out" || {
    fail "morvel.out differs from $name/morvel.out"
    diff "$example/morvel.out" "$work/run/morvel.out" | head -20 >&2
}

# 3. The expected files agree with the independent model, run as morvel is.
if [ "$check_model" -eq 0 ]; then
    finish "all passed (the model was not asked for)"
fi
mkdir "$work/model"
cp "$example/$name.txt" "$work/model/"
(cd "$work/model" && printf '%s\n' "$name.txt" |
    "$python" "$model" --author "$author" --contact "$contact" >"$work/model_report") ||
    fail "the model failed on $name.txt"
cmp -s "$work/model_report" "$work/expected_report" || {
    fail "the model computes another report"
    diff "$work/expected_report" "$work/model_report" | head -20 >&2
}
cmp -s "$work/model/morvel.out" "$example/morvel.out" || {
    fail "the model computes another morvel.out"
    diff "$example/morvel.out" "$work/model/morvel.out" | head -20 >&2
}

finish "all passed"
