#!/usr/bin/env bash
# The checked build (build-fuzz/): clang with AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage. The sanitized test suite and the fuzz targets share it, so
# everything is compiled once.
#   scripts/checked-build.sh [target ...]      (default: everything)
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${@:-all}"
