#!/usr/bin/env bash
# Builds and runs every test: formatting, the normal build with its tests, its game runs again on a
# starved processor and a brief run of each benchmark, the AddressSanitizer + UBSan build, the
# ThreadSanitizer build of the thread tests and the demo chapter, and a short run of each fuzz target.
# Prints the wall time of each stage and the compiler cache's hit rate.
#
# ZORVA_CI_PRUNE=1 (set by .ci/run, which runs on a clean clone) removes each preset's build tree once its
# last stage has passed: the four trees together hold about 30 GB, one at a time less than half of that.
#
# On fewer than six cores the sanitizer and fuzzing stages are left out unless ZORVA_CI_FULL=1: from a cold
# compiler cache they take about three times the processor time of the normal build and its tests, which
# would hold a two-core machine past the time one run may take. ZORVA_CI_FULL=0 leaves them out anywhere.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# deps.sh's last line goes into the closing summary. Through a file, not "tee /dev/stderr": when standard
# error is a file, opening /dev/stderr opens that file again and truncates it, erasing the log so far.
deps_out=$(mktemp)
bash scripts/deps.sh | tee "$deps_out"
packages=$(tail -1 "$deps_out")
rm -f "$deps_out"
jobs=$(nproc)
full=${ZORVA_CI_FULL:-}
[[ -z "$full" ]] && full=$((jobs >= 6 ? 1 : 0))
fuzz_seconds=${ZORVA_FUZZ_SECONDS:-5}
# One input that runs longer than this fails its target at once, with libFuzzer's "timeout" report and the
# input saved, instead of holding up the whole run.
fuzz_input_timeout=${ZORVA_FUZZ_TIMEOUT:-25}
work=$(mktemp -d)
summary=$work/summary
cases=$work/cases
times=$work/times
: >"$summary"
: >"$cases"
: >"$times"
# This run's own cache statistics, apart from other builds that share the cache.
export CCACHE_STATSLOG=$work/ccache-stats.log
# Processor time (user + system) of this script's finished children, in seconds: with the wall time it
# shows how a stage would fare on fewer cores.
ticks=$(getconf CLK_TCK)
cpu_seconds() {
    awk -v hz="$ticks" '{ printf "%.1f", ($16 + $17) / hz }' /proc/$$/stat
}
run_start=$(date +%s.%N)
run_cpu=$(cpu_seconds)

report() {
    local rc=$?
    echo
    echo "== stage times ($jobs cores; load average $(cut -d' ' -f1-3 /proc/loadavg))"
    printf "  %-22s %8s %10s\n" "stage" "wall" "processor"
    awk -F'\t' '{ printf "  %-22s %7.1fs %9.1fs\n", $1, $2, $3 }' "$times"
    awk -v t0="$run_start" -v t1="$(date +%s.%N)" -v c="$(cpu_seconds)" -v c0="$run_cpu" \
        'BEGIN { printf "  %-22s %7.1fs %9.1fs\n", "total", t1 - t0, c - c0 }'
    if [[ -s "$work/gameruns-default" ]]; then
        awk -F'\t' '{ t += $2 } END { printf "  game runs of the default tests: %d, %.1fs of test time; the slowest:\n", NR, t }' \
            "$work/gameruns-default"
        # awk reads the whole list: a head that stopped early would fail the pipe (and the run) with SIGPIPE.
        sort -t$'\t' -k2,2 -rn "$work/gameruns-default" | awk -F'\t' 'NR <= 10 { printf "    %7.1fs  %s\n", $2, $1 }'
    fi
    if command -v ccache >/dev/null && [[ -s "$CCACHE_STATSLOG" ]]; then
        echo "== compiler cache (this run)"
        ccache --show-log-stats | grep -E 'Cacheable calls|Hits|Direct|Preprocessed|Misses' | head -5 |
            sed 's/^/  /' || true
    fi
    rm -rf "$work"
    return "$rc"
}
trap report EXIT

# stage NAME COMMAND...: runs the command as one timed stage.
stage() {
    local name=$1 t0 c0 rc=0
    shift
    echo "== $name"
    t0=$(date +%s.%N)
    c0=$(cpu_seconds)
    "$@" || rc=$?
    awk -v n="$name" -v t0="$t0" -v t1="$(date +%s.%N)" -v c0="$c0" -v c1="$(cpu_seconds)" \
        'BEGIN { printf "%s\t%.1f\t%.1f\n", n, t1 - t0, c1 - c0 }' >>"$times"
    return "$rc"
}

# prune PRESET: with ZORVA_CI_PRUNE=1, frees the preset's build tree after its last stage.
prune() {
    [[ "${ZORVA_CI_PRUNE:-0}" == 1 ]] || return 0
    rm -rf "build/$1"
    echo "== build/$1 removed ($(df -h --output=avail . | tail -1 | tr -d ' ') free)"
}

check_format() {
    git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 -r -n 32 -P "$jobs" clang-format --dry-run -Werror
}

build() {  # preset
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs"
}

run_ctest() {  # preset
    local out="$work/ctest-$1.log" rc parallel=$jobs
    # An AddressSanitizer game run holds a gigabyte or two (shadow memory, quarantine, the software
    # rasteriser's buffers): one per processor outgrew the memory of a 15-core, 23 GB machine and runs were
    # killed. Half as many side by side.
    [[ "$1" == asan ]] && parallel=$(((jobs + 1) / 2))
    # On a machine of a few cores one test more than there are processors: some game runs wait on the
    # game's clock or on a signal for part of their time (on two cores the tests kept them busy 1.78 of 2),
    # and the runs are made to hold under load.
    [[ "$1" != asan ]] && ((jobs <= 4)) && parallel=$((jobs + 1))
    rm -rf "build/$1/test-results"
    set +e
    ctest --test-dir "build/$1" -j"$parallel" --output-on-failure --timeout 600 2>&1 | tee "$out"
    rc=${PIPESTATUS[0]}
    grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -1 >>"$summary" || true
    # LeakSanitizer's own tracer can crash while it stops a process's threads at exit ("LeakSanitizer has
    # encountered a fatal error"): no leak was looked for in that process, and nothing of the test failed.
    # When that is every failure, those tests run once more; any failure of that run counts.
    if ((rc != 0)) && only_tracer_failures "$out"; then
        echo "== $1: LeakSanitizer's tracer failed; those tests run again" | tee -a "$summary"
        ctest --test-dir "build/$1" --rerun-failed -j"$parallel" --output-on-failure --timeout 600 2>&1 |
            tee "$out.again"
        rc=${PIPESTATUS[0]}
        grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out.again" | tail -1 |
            sed 's/^/  run again: /' >>"$summary" || true
    fi
    set -e
    count_cases "$1" | tee -a "$cases"
    # Kept for the check of cases skipped in every build (check_skips.py), past the build tree's pruning.
    rm -rf "$work/results-$1"
    [[ -d "build/$1/test-results" ]] && cp -r "build/$1/test-results" "$work/results-$1"
    game_run_times "$1" "$out" >"$work/gameruns-$1" || true
    return "$rc"
}

# only_tracer_failures CTEST_OUTPUT: true when ctest failed tests and the output of each (printed after its
# "***Failed" line up to the next test's line) holds LeakSanitizer's fatal error.
only_tracer_failures() {
    awk '
        function close_test() { if (failing && !tracer) bad = 1; failing = 0; tracer = 0 }
        /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { close_test(); if ($0 ~ /\*\*\*|Not Run/) { failing = 1; failed++ }; next }
        /^ +Start +[0-9]+: / { close_test(); next }
        /LeakSanitizer has encountered a fatal error/ { if (failing) tracer = 1 }
        END { close_test(); exit !(failed > 0 && !bad) }' "$1"
}

# game_run_times PRESET CTEST_OUTPUT: each game-run test (label gamerun) with its seconds, from ctest's
# lines "N/M Test #K: NAME .... Passed  S sec" (tests known by their number K), one "NAME<tab>S" a line.
game_run_times() {
    ctest --test-dir "build/$1" -N -L gamerun 2>/dev/null | sed -n 's/^ *Test *#\([0-9]*\): .*/\1/p' |
        awk -v out="$2" '
            { wanted[$1] = 1 }
            END {
                while ((getline line < out) > 0) {
                    if (match(line, /Test +#[0-9]+: /) == 0) continue
                    head = substr(line, RSTART, RLENGTH); rest = substr(line, RSTART + RLENGTH)
                    gsub(/[^0-9]/, "", head)
                    if (!(head in wanted) || match(line, /[0-9.]+ sec/) == 0) continue
                    seconds = substr(line, RSTART, RLENGTH - 4)
                    sub(/ .*/, "", rest)
                    printf "%s\t%s\n", rest, seconds
                }
            }'
}

# The game-run tests that start the game, load the demo chapter's banks, play and quit (or quit while the
# banks load), for the starved stage.
# The two-clock comparison needs a real clock that keeps its cap, which a starved processor cannot.
starved_left_out='TwoRunsAtAFixedFrameTimeReachTheSameStateOnEitherClock'
starved_tests='^(ShutdownDuringLoading|GameRunPortalCull|GameRunStreaming|GameRunWindow|GameRunTriggers|GameRunWaits|GameRunPhysicsWorld|GameRunRagdolls|GameRun/BadInputs\..*ConfIni)'

# The starved stage: those game runs again, each game pinned to one processor beside two busy threads
# (tests/support/game_run.h, StarvedRuns), with their time limits scaled for it. Every wait between the
# game's threads must hold when none of them runs in parallel; a quit must stay clean however late the
# loader is.
run_starved() {
    local out="$work/ctest-starved.log" rc parallel=$jobs
    # These runs mostly wait on the real clock while they play. On a few cores one test more than there
    # are processors, as in the default tests: two runs then share a processor more often, which they did
    # already whenever both picked the same one. Two processors, `taskset -c 13,14`: 217.5 and 191.2 s at
    # -j2, 184.2 and 153.0 s at -j3, every run passing.
    ((jobs <= 4)) && parallel=$((jobs + 1))
    set +e
    ZORVA_GAMERUN_STARVE=1 ZORVA_GAMERUN_TIME_SCALE=${ZORVA_STARVED_TIME_SCALE:-4} \
        ctest --test-dir build/default -j"$parallel" -R "$starved_tests" -E "$starved_left_out" --output-on-failure --timeout 2400 2>&1 |
        tee "$out"
    rc=${PIPESTATUS[0]}
    set -e
    grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -1 >>"$summary" || true
    return "$rc"
}

# count_cases PRESET: the test cases that ran, from the XML reports the test programs write (one per
# CTest test: a single case in the normal build, a shard of a program under the sanitizers). A process
# that crashed wrote no report: CTest counts it as failed.
count_cases() {
    find "build/$1/test-results" -name '*.xml' -print0 2>/dev/null | xargs -0 -r cat | awk -v p="$1" '
        /<testcase / {
            open = ($0 !~ /\/>[[:space:]]*$/)
            if ($0 ~ /result="suppressed"/) { disabled++; next }
            if ($0 ~ /result="skipped"/) skipped++; else run++
        }
        /<failure / { if (open) { failed++; open = 0 } }
        /<\/testcase>/ { open = 0 }
        END { printf "%s: %d test cases ran (%d failed), %d skipped, %d disabled\n", p, run, failed, skipped, disabled }'
}

# Each benchmark runs briefly, so that it keeps building and running; its figures are not the point, so
# they run side by side, one per core (several wait on files, threads or the game's frames).
# On fewer than six cores (the sanitizer stages left out) each comparison runs once in each setting instead
# of as the median of several repetitions (bench/settings.h, ZORVA_BENCH_BRIEF): a third of the processor
# time, every benchmark and ratio still run and printed.
run_benchmarks() {  # preset
    local list="build/$1/benchmarks.txt" ran=0 failed=0 running=0 exe name brief=0
    [[ -f "$list" ]] || return 0
    [[ "$full" == 1 ]] || brief=1
    while read -r exe; do
        [[ -z "$exe" ]] && continue
        if ((running >= jobs)); then
            wait -n || true
            running=$((running - 1))
        fi
        name=$(basename "$exe")
        (
            rc=0
            ZORVA_BENCH_BRIEF=$brief "$exe" --benchmark_min_time=0.01 >"$work/bench-$name.log" 2>&1 || rc=$?
            echo "$rc" >"$work/bench-$name.rc"
        ) &
        running=$((running + 1))
    done <"$list"
    wait
    while read -r exe; do
        [[ -z "$exe" ]] && continue
        name=$(basename "$exe")
        echo "-- $name"
        cat "$work/bench-$name.log"
        ran=$((ran + 1))
        if [[ "$(cat "$work/bench-$name.rc")" != 0 ]]; then
            echo "$name FAILED (exit $(cat "$work/bench-$name.rc"))"
            failed=$((failed + 1))
        elif grep -q "ERROR OCCURRED" "$work/bench-$name.log"; then
            # A benchmark that checks what it measured reports a wrong result this way, and exits 0.
            echo "$name FAILED (a benchmark reported an error)"
            failed=$((failed + 1))
        fi
    done <"$list"
    # Every comparison against the standard alternative, together, so that a regression shows in any run
    # (brief runs on a shared machine: a guide, not a measurement).
    echo "-- ratios of throughput to the standard alternative (quiet, oversubscribed)"
    while read -r exe; do
        [[ -z "$exe" ]] && continue
        name=$(basename "$exe")
        grep -E '^[A-Za-z_0-9/]+ / [A-Za-z_0-9/:]+ +[0-9.]+x' "$work/bench-$name.log" | sed "s/^/$name: /" || true
    done <"$list"
    echo "benchmarks run: $ran, failed: $failed"
    ((failed == 0))
}

# The fuzz targets run side by side, one per core, each for the full time on its seed corpus.
# Inputs that crash, time out or run slowly are saved in build/fuzz/artifacts, not in the source tree.
run_fuzzers() {
    local target corpus exe dir running=0 failed=0 fuzzed=0 artifacts=$root/build/fuzz/artifacts
    mkdir -p "$artifacts"
    while read -r target corpus; do
        [[ -z "$target" ]] && continue
        exe=$(find build/fuzz -type f -name "$target" -perm -u+x | head -1)
        dir="$work/corpus-$target"
        mkdir -p "$dir"
        [[ -n "$corpus" && -d "$root/$corpus" ]] && cp -r "$root/$corpus"/. "$dir"/
        if ((running >= jobs)); then
            wait -n || true
            running=$((running - 1))
        fi
        (
            rc=0
            "$exe" -max_total_time="$fuzz_seconds" -timeout="$fuzz_input_timeout" -print_final_stats=0 \
                -artifact_prefix="$artifacts/$target-" "$dir" \
                >"$work/fuzz-$target.log" 2>&1 || rc=$?
            echo "$rc" >"$work/fuzz-$target.rc"
        ) &
        running=$((running + 1))
    done <build/fuzz/fuzzers.txt
    wait
    while read -r target corpus; do
        [[ -z "$target" ]] && continue
        echo "-- $target"
        tail -3 "$work/fuzz-$target.log"
        fuzzed=$((fuzzed + 1))
        if [[ "$(cat "$work/fuzz-$target.rc")" != 0 ]]; then
            echo "$target FAILED (exit $(cat "$work/fuzz-$target.rc")); its output:"
            tail -40 "$work/fuzz-$target.log"
            failed=$((failed + 1))
        fi
    done <build/fuzz/fuzzers.txt
    echo "fuzz targets run: $fuzzed, failed: $failed"
    ((failed == 0))
}

echo "== $(df -h --output=avail . | tail -1 | tr -d ' ') free for the build trees"
stage "dependencies" bash scripts/check_deps.sh
stage "formatting" check_format
stage "layers" bash scripts/check_layers.sh
stage "thread rules" python3 scripts/check_thread_rules.py
stage "default build" build default
stage "default tests" run_ctest default
stage "starved" run_starved
stage "benchmarks" run_benchmarks default
prune default
if [[ "$full" == 1 ]]; then
    for preset in asan tsan; do
        stage "$preset build" build "$preset"
        stage "$preset tests" run_ctest "$preset"
        prune "$preset"
    done
    stage "fuzz build" build fuzz
    stage "fuzzing (${fuzz_seconds}s each)" run_fuzzers
    presets="the four presets"
else
    echo "== ASan+UBSan, TSan and fuzzing left out on $jobs cores (ZORVA_CI_FULL=1 runs them)"
    presets="the default preset"
fi

# A test case that every build of the run skipped tests nothing, yet counts as passed: it fails the run.
stage "always-skipped test cases" python3 scripts/check_skips.py "$work"/results-*

passed=0
failed=0
while read -r line; do
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    fails=$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - fails))
    failed=$((failed + fails))
done <"$summary"
cat "$cases"
build_time=$(awk -F'\t' '$1 ~ / build$/ { t += $2 } END { printf "%.0f", t }' "$times")
fuzzed=0
[[ "$full" == 1 ]] && fuzzed=$(grep -c . build/fuzz/fuzzers.txt)
echo "test.sh: ${packages#Packages: }; built $presets in ${build_time} s; $passed tests passed, $failed failed; $fuzzed fuzz targets ran"
echo "tests: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
