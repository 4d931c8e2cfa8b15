#!/usr/bin/env bash
# The files of one build's packages, one "PACKAGE PATH" a line, sorted by path
# (folders left out: packages share them), after a first line that names the version
# and the commit the packages were built at: that of the git work tree holding the
# package folder (build/packages of the tree that scripts/package.sh built). Kept for
# each release as debian/released/VERSION.files, which the install test compares
# every later build with: a file that changed package needs a higher version and
# Breaks and Replaces that cover the release. The release step, in a clean checkout
# of the release's commit:
#   scripts/package.sh
#   scripts/release_files.sh build/packages VERSION > debian/released/VERSION.files
# then the record committed on the branch that goes on. A version built in more than
# one layout has a record for each, VERSION_LABEL.files (the label after the first
# "_", which no Debian version holds).
#   release_files.sh PACKAGE_FOLDER VERSION
source "$(dirname "$0")/lib.sh"
folder="${1:?package folder}"
version="${2:?version}"

# Packages built from changes that no commit holds, or outside a git work tree, are no
# release's: the line says so, and the install test takes no record that has it.
if tree="$(git -C "$folder" rev-parse --show-toplevel 2>/dev/null)"; then
    made="at commit $(git -C "$tree" rev-parse HEAD)"
    if [ -n "$(git -C "$tree" status --porcelain --untracked-files=no)" ]; then
        made="$made with changes not committed"
    fi
else
    made="at no commit ($folder is in no git work tree)"
fi
printf '# vantor %s %s: one "PACKAGE PATH" a line (scripts/release_files.sh)\n' "$version" "$made"

for name in $(sed -n 's/^Package: *//p' "$VANTOR_ROOT/debian/control"); do
    deb="$folder/${name}_${version}_amd64.deb"
    [ -f "$deb" ] || { echo "no $deb" >&2; exit 1; }
    dpkg-deb --fsys-tarfile "$deb" | tar -t | NAME="$name" awk '
        { sub(/^\.\//, "/") }
        !/\/$/ { print ENVIRON["NAME"] " " $0 }'
done | LC_ALL=C sort -k2
