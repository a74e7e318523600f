#!/usr/bin/env bash
# Builds Kelvane; the program folder is <build folder>/Kelvane/.
#   scripts/build.sh program [build type]   the program and the simulated supply only
#                                           (configured with -DKELVANE_TESTS=OFF)
#   scripts/build.sh all [build type]       everything: also the tests and benchmarks
# BUILD_DIR names the build folder (default build); CONFIGURE_ONLY=1 stops after configuring.
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
type="${2:-RelWithDebInfo}"
dir="${BUILD_DIR:-build}"
case "$what" in
program) tests=OFF; targets=(--target kelvane kelvane-sim) ;;
all) tests=ON; targets=() ;;
*) echo "usage: $0 program|all [build type]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DKELVANE_TESTS="$tests" >/dev/null
[ "${CONFIGURE_ONLY:-0}" = 1 ] && exit 0
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
