#!/usr/bin/env bash
# Builds Kelvane with the given build type; the program folder is build/Kelvane/.
set -euo pipefail
cd "$(dirname "$0")/.."
type="${1:-RelWithDebInfo}"
cmake -S . -B build -DCMAKE_BUILD_TYPE="$type" >/dev/null
cmake --build build -j"$(nproc)"
