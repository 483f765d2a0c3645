#!/usr/bin/env bash
# Builds and runs every test: formatting, the normal build, the AddressSanitizer + UBSan build, the
# ThreadSanitizer build of the thread tests, and a short run of each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
jobs=$(nproc)
fuzz_seconds=${ZORVA_FUZZ_SECONDS:-5}
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

echo "== formatting"
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 -r clang-format --dry-run -Werror

echo "== layers"
bash scripts/check_layers.sh

run_ctest() {  # preset
    local out
    out=$(mktemp)
    set +e
    ctest --test-dir "build/$1" -j"$jobs" --output-on-failure --timeout 600 2>&1 | tee "$out"
    local rc=${PIPESTATUS[0]}
    set -e
    grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -1 >> "$summary" || true
    rm -f "$out"
    return "$rc"
}

for preset in default asan tsan; do
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
    echo "== $preset tests"
    run_ctest "$preset"
done

echo "== fuzz targets (${fuzz_seconds}s each)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
fuzzed=0
while read -r target corpus; do
    [[ -z "$target" ]] && continue
    exe=$(find build/fuzz -type f -name "$target" -perm -u+x | head -1)
    work=$(mktemp -d)
    [[ -n "$corpus" && -d "$root/$corpus" ]] && cp -r "$root/$corpus"/. "$work"/
    echo "-- $target"
    "$exe" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$work" 2>&1 | tail -3
    rm -rf "$work"
    fuzzed=$((fuzzed + 1))
done < build/fuzz/fuzzers.txt
echo "fuzz targets run: $fuzzed"

passed=0
failed=0
while read -r line; do
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    fails=$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - fails))
    failed=$((failed + fails))
done < "$summary"
echo "tests: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
