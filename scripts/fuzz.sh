#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer, libFuzzer)
# in build-fuzz/ and runs each for the given seconds (default 60), starting from the seed
# corpus in fuzz/corpus/<target>. Prints per target the executions, coverage and findings;
# fails when any target found something. Findings are kept in build-fuzz/findings/<target>/.
#   scripts/fuzz.sh [seconds per target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
scripts/install-deps.sh --tests

scripts/checked-build.sh fuzz_all >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for exe in build-fuzz/fuzz/fuzz_*; do
        [ -x "$exe" ] && [ -f "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
    done
fi

# Leaks are checked by the sanitized test suite; here a small quarantine and short
# allocation stacks keep the executions fast and the memory small.
export ASAN_OPTIONS="malloc_context_size=5:quarantine_size_mb=16:detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

printf '%-12s %12s %10s %9s %8s %9s  %s\n' target executions "exec/s" coverage features "peak MB" findings
failed=0
for t in "${targets[@]}"; do
    exe="build-fuzz/fuzz/fuzz_$t"
    work="build-fuzz/corpus/$t"
    findings="build-fuzz/findings/$t"
    log="build-fuzz/fuzz-$t.log"
    mkdir -p "$work" "$findings"
    dict=()
    [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
    # No single allocation above 64 MB; a run of one input over 10 s is a hang.
    set +e
    "$exe" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=64 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1
    rc=$?
    set -e
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | sed 's/cov: //')
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | sed 's/ft: //')
    found=$(find "$findings" -type f | wc -l)
    note="$found"
    if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
        failed=1
        note="$found (exit $rc; see $log and $findings/)"
    fi
    printf '%-12s %12s %10s %9s %8s %9s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${peak:-?}" "$note"
done
exit $failed
