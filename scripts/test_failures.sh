#!/usr/bin/env bash
# test_failures.sh BUILD: after a ctest run that failed, prints each failed test's name
# and the few lines that say why (the assertion, a sanitizer's report, a time-out), so
# that the last lines of a long run explain it. The full output stays in
# BUILD/Testing/Temporary/LastTest.log.
set -uo pipefail
dir="$1/Testing/Temporary"
[ -r "$dir/LastTestsFailed.log" ] && [ -r "$dir/LastTest.log" ] || exit 0
echo "Why the failed tests failed (whole output: $dir/LastTest.log):"
# Never more than a screen: the first tests in full, the rest by name.
shown=0
while IFS= read -r entry; do
    name="${entry#*:}"
    shown=$((shown + 1))
    if [ "$shown" -gt 4 ]; then
        echo "  $name"
        continue
    fi
    echo "  $name:"
    awk -v name="$name" '
        # A test section runs from its "Testing: NAME" line to its "end time" line.
        !inside && substr($0, length($0) - length(name) - 8) == "Testing: " name { inside = 1; next }
        inside && index($0, "\"" name "\" end time") { exit }
        !inside { next }
        # Without an assertion (an exit code, a signal, a time-out): its last lines and time.
        /^<end of output>$/ { ended = 1; if (!printed) for (i = 0; i < 4; i++) if (last[i] != "") print "    " last[i]; next }
        ended && /^Test time = / { print "    " $0; exit }
        ended { next }
        /^Output:$/ { output = 1; next }
        output && !/^-+$/ { last[0] = last[1]; last[1] = last[2]; last[2] = last[3]; last[3] = substr($0, 1, 240) }
        # The assertion and the lines gtest gives with it.
        / Failure$/ || /: error: / { keep = 4 }
        /ERROR: (Address|Leak|Thread)Sanitizer|runtime error:|SUMMARY: |Exception: / { keep = 1 }
        keep > 0 && printed < 12 { print "    " substr($0, 1, 240); keep--; printed++ }
    ' "$dir/LastTest.log"
done < "$dir/LastTestsFailed.log"
