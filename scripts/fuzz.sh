#!/usr/bin/env bash
# Builds the fuzz harnesses with clang's libFuzzer (in build-fuzz/) and runs
# every harness at once, one process each, for SECONDS (default 60).
#
# Each harness starts from its corpus in fuzz/corpus/<harness>/; inputs that
# find new paths go to build-fuzz/fuzz/work/<harness>/, a fault's input to
# build-fuzz/fuzz/artifacts/<harness>/ and its report to
# build-fuzz/fuzz/logs/<harness>.log. A fault found: mend it, then add its input
# to fuzz/corpus/<harness>/, where the test command replays it on every run.
# Extra arguments after SECONDS go to every harness (for example -jobs=2).
source "$(dirname "$0")/lib.sh"
SECONDS_EACH="${1:-60}"
shift || true
install_packages
install_packages "$VANTOR_ROOT/scripts/fuzz-packages.txt"
BUILD="${VANTOR_FUZZ_BUILD:-$VANTOR_ROOT/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$VANTOR_ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOR_FUZZ=ON -DVANTOR_TESTS=OFF
cmake --build "$BUILD" -j "$JOBS" --target fuzz_all

OUT="$BUILD/fuzz"
mkdir -p "$OUT/work" "$OUT/artifacts" "$OUT/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
mapfile -t harnesses < "$OUT/harnesses.txt"
pids=()
for h in "${harnesses[@]}"; do
    mkdir -p "$OUT/work/$h" "$OUT/artifacts/$h"
    "$OUT/fuzz_$h" -max_total_time="$SECONDS_EACH" -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$OUT/artifacts/$h/" "$@" "$OUT/work/$h" "$VANTOR_ROOT/fuzz/corpus/$h" \
        > "$OUT/logs/$h.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!harnesses[@]}"; do
    h="${harnesses[$i]}"
    status=0
    wait "${pids[$i]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$OUT/logs/$h.log" | tail -1)
    printf '%-20s %12s inputs  exit status %d\n' "$h" "${runs:-?}" "$status"
    if [ "$status" != 0 ]; then
        failed=1
        echo "    fault report: $OUT/logs/$h.log; input: $(ls "$OUT/artifacts/$h" | tr '\n' ' ')"
    fi
done
exit "$failed"
