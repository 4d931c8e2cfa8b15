#!/usr/bin/env bash
# Builds the Debian packages (vantor-common, vantor-engine, vantor-desktop) into
# build/packages/ with debhelper (debian/), in release form.
#   package.sh           build the packages
#   package.sh --check   build them, check them with lintian and run the install test
#                        in a clean bookworm root (scripts/package_check.sh)
# One line per step; a failed step fails the command. Each step's output is kept in
# build/packages/logs/.
source "$(dirname "$0")/lib.sh"
check=0
case "${1:-}" in
    --check) check=1 ;;
    "") ;;
    *) echo "usage: package.sh [--check]" >&2; exit 2 ;;
esac

out="$VANTOR_ROOT/build/packages"
logs="$out/logs"
mkdir -p "$logs"

build_dependencies() {
    install_packages
    install_packages "$VANTOR_ROOT/scripts/package-packages.txt"
}
step "build dependencies" build_dependencies

# One version: the CMake project's, which debian/changelog must carry.
project_version() {
    sed -n 's/^project(Vantor VERSION \([0-9.]*\).*/\1/p' "$VANTOR_ROOT/CMakeLists.txt"
}
check_version() {
    local project changelog
    project="$(project_version)"
    changelog="$(cd "$VANTOR_ROOT" && dpkg-parsechangelog -S Version)"
    [ -n "$project" ] || { echo "no project version in CMakeLists.txt"; return 1; }
    [ "${changelog%%[-+~]*}" = "$project" ] ||
        { echo "debian/changelog has $changelog, the project $project: add a changelog entry"; return 1; }
    echo "$changelog"
}
step "version" check_version
version="$(cd "$VANTOR_ROOT" && dpkg-parsechangelog -S Version)"

build() {
    cd "$VANTOR_ROOT"
    rm -f "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
    # The release build lives in build-pkg/ and is built on from the last run (no
    # pre-clean: ccache and ninja keep a rebuild short); what was installed by the last
    # run is dropped, so that nothing stale is packaged. Without dh's build stamp of the
    # last run, dh builds again (ninja: only what changed) instead of installing the old
    # programs.
    rm -rf debian/tmp debian/files debian/*.substvars debian/debhelper-build-stamp
    local options="parallel=$JOBS"
    if [ -n "${CI:-}" ]; then options="$options noddebs"; fi
    DEB_BUILD_OPTIONS="$options${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" \
    VANTOR_PACKAGE_DIR="$out" \
        dpkg-buildpackage -b -us -uc --no-pre-clean \
            --buildinfo-file="$out/vantor_${version}_amd64.buildinfo" --buildinfo-option=-u"$out" \
            --changes-file="$out/vantor_${version}_amd64.changes" --changes-option=-u"$out"
    ls "$out"/vantor-common_"$version"_amd64.deb "$out"/vantor-engine_"$version"_amd64.deb \
        "$out"/vantor-desktop_"$version"_amd64.deb
}
step "build $version" build

[ "$check" = 1 ] || { echo "Packages in $out"; exit 0; }

lint() {
    # Warnings too: each one that stays is overridden in debian/ with its reason.
    lintian --fail-on error,warning --tag-display-limit 0 "$out/vantor_${version}_amd64.changes"
}
step "lintian" lint

exec "$VANTOR_ROOT/scripts/package_check.sh" "$out" "$version"
