#!/usr/bin/env bash
# Installs every package (the program's and the tests'), builds everything and runs every
# test headless.
#   scripts/test.sh              the ordinary build (build/)
#   scripts/test.sh --sanitize   the same tests in the checked build (build-fuzz/: clang, AddressSanitizer +
#                                UndefinedBehaviorSanitizer; shared with the fuzz targets)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
if [ "${1:-}" = "--sanitize" ]; then
    scripts/checked-build.sh
    # LeakSanitizer stops the world through ptrace; where a container forbids that it cannot
    # run at all, and the suite then runs without leak checks rather than not at all.
    leaks=1
    probe=$(ASAN_OPTIONS=detect_leaks=1 build-fuzz/Kelvane/kelvane-sim --help 2>&1 >/dev/null || true)
    if grep -q "LeakSanitizer has encountered a fatal error" <<<"$probe"; then
        echo "test.sh: LeakSanitizer cannot run here (ptrace not allowed); leak checks are off" >&2
        leaks=0
    fi
    # Leaks from Qt's own start-up and caches are suppressed (each line says why); nothing
    # of the program's. Any sanitizer report fails the test that caused it.
    export ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=1:detect_stack_use_after_return=0:${ASAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
    cd build-fuzz
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j3 --timeout 900
    exit
fi
scripts/build.sh tests RelWithDebInfo
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j4 --timeout 300
