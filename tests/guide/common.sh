# The frame of the guide's test scripts, which source it: a temporary folder that is removed
# at the end, failures counted as they come, and the end of the test.

failures=0
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

# Ends the test: status 1 after any failure, else status 0 with the given last words.
finish() {
    [ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
    echo "$*"
    exit 0
}

# The report file $1 (made with the default banner) with the banner of this build, whose
# author and contact the script holds in $author and $contact.
with_banner() {
    awk -v author=" by $author " -v contact=" Email:  $contact " '
        $0 == " by morvel developers " { print author; next }
        $0 == " Email:  morvel@example.org " { print contact; next }
        { print }' "$1"
}
