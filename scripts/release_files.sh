#!/usr/bin/env bash
# The files of one build's packages, one "PACKAGE PATH" a line, sorted by path
# (folders left out: packages share them). Kept for each release as
# debian/released/VERSION.files, which the install test compares every later build
# with: a file that changed package needs a higher version and Breaks and Replaces
# that cover the release. On a release, after `scripts/package.sh`:
#   scripts/release_files.sh build/packages VERSION > debian/released/VERSION.files
#   release_files.sh PACKAGE_FOLDER VERSION
source "$(dirname "$0")/lib.sh"
folder="${1:?package folder}"
version="${2:?version}"

for name in $(sed -n 's/^Package: *//p' "$VANTOR_ROOT/debian/control"); do
    deb="$folder/${name}_${version}_amd64.deb"
    [ -f "$deb" ] || { echo "no $deb" >&2; exit 1; }
    dpkg-deb --fsys-tarfile "$deb" | tar -t | NAME="$name" awk '
        { sub(/^\.\//, "/") }
        !/\/$/ { print ENVIRON["NAME"] " " $0 }'
done | LC_ALL=C sort -k2
