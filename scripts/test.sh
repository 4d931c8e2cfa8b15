#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the tests with the sanitizers and runs them.
# Extra arguments go to ctest (for example: -L e2e, -R Ini). Without them it ends by
# building and checking the Debian packages (scripts/package.sh --check).
source "$(dirname "$0")/lib.sh"
install_packages
BUILD="${VANTOR_TEST_BUILD:-$VANTOR_ROOT/build-test}"
# The benchmarks are built too (not run: see bench/README.md), so they keep compiling.
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=ON -DVANTOR_WERROR=ON -DVANTOR_TESTS=ON \
    -DVANTOR_BENCH=ON
cd "$BUILD"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Half the cores: the bus tests run real line timing and must not starve each other.
# Each test runs once: a test that fails is a fault to mend, not to retry.
# A failure ends with why, so that the last lines of the run say it.
rc=0
ctest --output-on-failure -j "$(( JOBS > 3 ? JOBS / 2 : 2 ))" --timeout 300 "$@" || rc=$?
if [ "$rc" != 0 ]; then
    "$VANTOR_ROOT/scripts/test_failures.sh" "$BUILD"
    exit "$rc"
fi
# Then the Debian packages, built in release form and installed in a clean root; not
# when only some tests were asked for.
if [ $# = 0 ]; then
    echo "Debian packages (scripts/package.sh --check):"
    "$VANTOR_ROOT/scripts/package.sh" --check
fi
