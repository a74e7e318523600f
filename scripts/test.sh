#!/usr/bin/env bash
# Installs, builds and runs every test headless.
#   scripts/test.sh              the ordinary build (build/)
#   scripts/test.sh --sanitize   the same tests in the checked build (build-fuzz/: clang, AddressSanitizer +
#                                UndefinedBehaviorSanitizer; shared with the fuzz targets)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ "${1:-}" = "--sanitize" ]; then
    scripts/checked-build.sh
    # Leaks from Qt's own start-up and caches are suppressed (each line says why); nothing
    # of the program's. Any sanitizer report fails the test that caused it.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:${ASAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
    cd build-fuzz
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 900
    exit
fi
scripts/build.sh RelWithDebInfo
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 300
