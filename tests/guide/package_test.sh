#!/usr/bin/env bash
# Makes the Debian package from the build in a temporary folder, unpacks it, checks what it
# holds and declares, and runs the unpacked programs on the narrowband example.
# usage: package_test.sh CPACK BUILD_DIR VERSION EXAMPLES_DIR AUTHOR CONTACT
set -uo pipefail

# The programs the package puts in /usr/bin, and nothing else.
programs=(make_signal morvel peak_law plot_density to_pairs)
# The package that provides each shared library the programs may need.
declare -A library_package=(
    [libc.so.6]=libc6 [libm.so.6]=libc6 [libgcc_s.so.1]=libgcc-s1 [libstdc++.so.6]=libstdc++6
    [libasan.so.8]=libasan8 [libubsan.so.1]=libubsan1)  # the last two: sanitizer builds

cpack=$1
build=$2
version=$3
examples=$4
author=$5
contact=$6
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

for tool in dpkg-deb dpkg; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is missing, so no Debian package can be made or unpacked here"
        exit 77
    fi
done

source "$here/common.sh"
root="$work/root"

# 1. cpack makes the package, named as Debian names it. It works in the temporary folder, so
# no package is left where a later run could take it for its own.
(cd "$work" && "$cpack" -G DEB -B "$work/packages" --config "$build/CPackConfig.cmake") \
    >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack -G DEB failed" >&2
    exit 1
}
package="$work/packages/morvel_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || {
    echo "FAIL: cpack made no $(basename "$package"): $(cd "$work/packages" && echo *.deb)" >&2
    exit 1
}
field() { dpkg-deb --field "$package" "$1"; }

# 2. What the package declares.
[ "$(field Package)" = morvel ] || fail "Package is '$(field Package)', not morvel"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)', not science"
# The picture is peak_law's own SVG: no drawing program is needed.
field Depends | grep -qw gnuplot && fail "gnuplot is a Depends"
[ -z "$(field Recommends)" ] || fail "Recommends '$(field Recommends)': nothing needs it"

# 3. What it holds: the programs, the compressed manual pages, the copyright.
dpkg-deb -x "$package" "$root" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }
for program in "${programs[@]}"; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not in the package as a program"
done
held=$(find "$root/usr/bin" -mindepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
wanted=$(printf '%s\n' "${programs[@]}" | LC_ALL=C sort | tr '\n' ' ')
[ "$held" = "$wanted" ] || fail "usr/bin holds $held; it should hold $wanted"

for page in "$source_dir"/docs/*.1; do
    packed="$root/usr/share/man/man1/$(basename "$page").gz"
    gzip -dc "$packed" 2>/dev/null | cmp -s - "$page" ||
        fail "usr/share/man/man1/$(basename "$packed") is not docs/$(basename "$page") compressed"
done
uncompressed=$(find "$root/usr/share/man" -type f ! -name '*.gz')
[ -z "$uncompressed" ] || fail "manual pages left uncompressed: $uncompressed"

# Debian's copyright format, with the licence's copyright line and permission text.
copyright="$root/usr/share/doc/morvel/copyright"
if [ ! -f "$copyright" ]; then
    fail "usr/share/doc/morvel/copyright is missing"
else
    head -n 1 "$copyright" |
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "the copyright file is not in Debian's copyright format"
    holders=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
    grep -qx "Copyright: $holders" "$copyright" || fail "the copyright file lacks '$holders'"
    sed -n '/^License: /,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$work/licence"
    sed -n '/^Permission/,$p' "$source_dir/LICENSE" | cmp -s - "$work/licence" ||
        fail "the copyright file's licence text is not the one in LICENSE"
fi

# Every shared library a program needs comes from a package the package depends on.
if command -v readelf >/dev/null 2>&1; then
    for program in "$root"/usr/bin/*; do
        libraries=$(readelf -d "$program" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
        for library in $libraries; do
            needed=${library_package[$library]:-}
            name=$(basename "$program")
            if [ -z "$needed" ]; then
                fail "$name needs $library, which this test knows no package for"
            elif ! field Depends | grep -qw -- "$needed"; then
                fail "$name needs $library, but Depends '$(field Depends)' lacks $needed"
            fi
        done
    done
else
    echo "readelf is missing: the libraries the programs need are not checked against Depends"
fi

# 4. The unpacked programs work from where they were unpacked: morvel and make_signal
# reproduce the example byte for byte, peak_law gives what the built one gives.
bash "$here/example_test.sh" narrowband "$root/usr/bin/morvel" "$root/usr/bin/make_signal" \
    "$examples" "$author" "$contact" || fail "the unpacked programs do not reproduce the example"
"$root/usr/bin/make_signal" --help >"$work/help" 2>&1 &&
    grep -q '^Usage: make_signal' "$work/help" ||
    fail "the unpacked make_signal --help: $(cat "$work/help")"
"$root/usr/bin/to_pairs" --help >"$work/help" 2>&1 && grep -q '^Usage: to_pairs' "$work/help" ||
    fail "the unpacked to_pairs --help: $(cat "$work/help")"
data="$examples/narrowband/narrowband.txt"
"$root/usr/bin/peak_law" "$data" >"$work/peak_law" 2>&1 || fail "the unpacked peak_law failed"
"$build/tools/peak_law" "$data" >"$work/peak_law.built" 2>&1
[ -s "$work/peak_law" ] && cmp -s "$work/peak_law" "$work/peak_law.built" || {
    fail "the unpacked peak_law prints other than the built one"
    diff "$work/peak_law.built" "$work/peak_law" | head -20 >&2
}

finish "all passed"
