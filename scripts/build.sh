#!/usr/bin/env bash
# Builds Kelvane; the program folder is <build folder>/Kelvane/.
#   scripts/build.sh program [build type]   the program and the simulated supply only
#                                           (configured with -DKELVANE_TESTS=OFF)
#   scripts/build.sh tests [build type]     the program, the simulated supply and the tests
#   scripts/build.sh all [build type]       everything: also the benchmarks
# BUILD_DIR names the build folder (default build); CONFIGURE_ONLY=1 stops after configuring.
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
type="${2:-RelWithDebInfo}"
dir="${BUILD_DIR:-build}"
case "$what" in
program) tests=OFF; targets=(--target kelvane kelvane-sim) ;;
tests) tests=ON; targets=() ;;
all) tests=ON; targets=(--target all benchmarks) ;;
*) echo "usage: $0 program|tests|all [build type]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DKELVANE_TESTS="$tests" >/dev/null
[ "${CONFIGURE_ONLY:-0}" = 1 ] && exit 0
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
