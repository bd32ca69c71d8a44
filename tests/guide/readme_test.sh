#!/usr/bin/env bash
# Runs the shell examples of README.md that are marked "run by tests/guide/readme_test.sh", as
# written, in a copy of a fresh clone whose build/release holds this build's programs, and
# checks what they leave behind: the reports of the bundled examples, byte for byte, and the
# picture; and that the README's picture is what peak_law draws today.
# usage: readme_test.sh README MORVEL PEAK_LAW SOURCE_DIR AUTHOR CONTACT
set -uo pipefail

readme=$1
morvel=$2
peak_law=$3
source_dir=$4
author=$5
contact=$6
source "$(dirname "$0")/common.sh"

# The clone: what the examples use from the source tree, and the built programs where the
# release build puts them.
clone="$work/clone"
mkdir -p "$clone/tools" "$clone/build/release/app" "$clone/build/release/tools"
cp -R "$source_dir/examples" "$clone/"
cp "$source_dir/tools/plot_density" "$clone/tools/"
cp "$morvel" "$clone/build/release/app/morvel"
cp "$peak_law" "$clone/build/release/tools/peak_law"

# Each marked block: the ```sh fence after the marker, up to the closing fence.
blocks=$(awk '
    /^<!-- run by tests\/guide\/readme_test.sh -->$/ { marked = 1; next }
    marked && /^```sh$/ { inside = 1; marked = 0; next }
    inside && /^```$/ { inside = 0; print "\036"; next }
    inside { print }' "$readme")
count=0
while IFS= read -r -d $'\036' block; do
    [ -n "${block//[$'\n ']/}" ] || continue
    count=$((count + 1))
    # Then the folder the block left its shell in, keeping the block's status.
    printf '%s\nstatus=$?\npwd -P >"%s"\nexit "$status"\n' "$block" "$work/block$count.pwd" \
        >"$work/block$count.sh"
    # Each block starts at the top of the clone, in a fresh shell of a new session without a
    # terminal, and runs as typed at a prompt (no -e: the batch loop goes on after a failed
    # file).
    (cd "$clone" && setsid -w bash "$work/block$count.sh" >"$work/block$count.out" 2>&1) ||
        fail "README example $count failed:"$'\n'"$block"$'\n'"$(cat "$work/block$count.out")"
    # ... and leaves it there, so that the next block, pasted into the same shell, starts
    # there too.
    [ "$(cat "$work/block$count.pwd" 2>/dev/null)" = "$(cd "$clone" && pwd -P)" ] ||
        fail "README example $count leaves the shell in another folder than the top of the" \
            "clone ($(cat "$work/block$count.pwd" 2>/dev/null)):"$'\n'"$block"
done <<<"$blocks"$'\036'
[ "$count" -eq 3 ] || fail "expected 3 marked examples in the README, found $count"

# The report of example $1, with this build's banner and the input named $2.
expected_report() {
    with_banner "$clone/examples/$1/report.txt" |
        awk -v opened=" File: $2 opened. " '/^ File: .* opened. $/ { print opened; next } { print }'
}

# The run made in a folder on example $2, named $3 there, against the example's.
check_run() {
    local folder=$1 example=$2 name=$3
    cmp -s "$folder/report.txt" <(expected_report "$example" "$name") ||
        fail "${folder#"$clone/"}/report.txt is not the report of examples/$example"
    cmp -s "$folder/morvel.out" "$clone/examples/$example/morvel.out" ||
        fail "${folder#"$clone/"}/morvel.out is not examples/$example/morvel.out"
}

check_run "$clone/build/example" broadband ../../examples/broadband/broadband.txt
for example in narrowband broadband; do
    check_run "$clone/build/results/$example" "$example" "$clone/examples/$example/$example.txt"
    [ ! -s "$clone/build/results/$example/problems.txt" ] ||
        fail "the batch loop reported problems for $example"
    grep -qx "$clone/examples/$example/$example.txt: status 0, read whole as pairs" \
        "$work/block2.out" ||
        fail "the batch loop did not print status 0 for $example"
done
check_run "$clone/build/mydata" broadband ../../examples/broadband/broadband.txt
[ -s "$clone/build/mydata/broadband.svg" ] || fail "the plot example drew no build/mydata/broadband.svg"
# The README's picture is the one peak_law draws of the broadband example today.
(cd "$source_dir" && "$peak_law" --svg "$work/readme.svg" examples/broadband/broadband.txt) \
    >/dev/null 2>&1 || fail "peak_law cannot draw the broadband example"
cmp -s "$work/readme.svg" "$source_dir/docs/broadband.svg" ||
    fail "docs/broadband.svg is not what peak_law draws of the broadband example (draw it again:" \
        "build/release/tools/peak_law --svg docs/broadband.svg examples/broadband/broadband.txt)"

finish "all $count README examples ran as written"
