#!/usr/bin/env bash
# The test script's choice of a sanitizer run's failures that are run again: only when every failed test's
# output holds LeakSanitizer's own fatal error (its tracer crashed at exit, so nothing was checked).
# Usage: tracer_failures_test.sh <source root>
set -uo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC1090
source <(sed -n '/^only_tracer_failures() {/,/^}/p' "$src/scripts/test.sh")
failures=0

passed='      Start  1: a
1/2 Test  #1: a ......   Passed    0.1 sec
      Start  2: b
2/2 Test  #2: b ......   Passed    0.2 sec'
tracer='==7==LeakSanitizer has encountered a fatal error.'
failed_with() {  # NUMBER NAME OUTPUT
    printf '%s/3 Test  #%s: %s ......***Failed    1.0 sec\n%s\n' "$1" "$1" "$2" "$3"
}

check() {  # WANT(0 run again, 1 not) NAME OUTPUT
    printf '%s\n' "$3" >"$work/out"
    only_tracer_failures "$work/out"
    local got=$?
    if [[ "$got" != "$1" ]]; then
        echo "FAIL: $2 (got $got, want $1)"
        failures=$((failures + 1))
    fi
}

check 1 "every test passed" "$passed"
check 0 "the one failure is the tracer's" "$passed
$(failed_with 3 c "[  PASSED  ] 36 tests.
Tracer caught signal 11: addr=0x6348
$tracer")
      Start  4: d"
check 1 "a leak found is a failure" "$(failed_with 1 a "SUMMARY: AddressSanitizer: 128 byte(s) leaked in 2 allocation(s).")"
check 1 "a tracer failure beside a failed case" "$(failed_with 1 a "$tracer")
      Start  2: b
$(failed_with 2 b "[  FAILED  ] T.Case")"
check 1 "the message in a passing test's neighbour only" "$(failed_with 1 a "[  FAILED  ] T.Case")
2/3 Test  #2: b ......   Passed    0.2 sec
$tracer"
check 1 "a time-out" "1/1 Test  #1: a ......***Timeout 600.0 sec"

if ((failures)); then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
