#!/usr/bin/env bash
# Installs the program's packages, builds only the program and the simulated supply (no
# tests, no benchmarks), and starts Kelvane from its program folder build/Kelvane/. The
# build writes a first Config.dat naming the built-in simulated supply "SIM"; the Config
# button picks a real serial port.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh program
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting Kelvane under Xvfb (screenshots with: import -display \$DISPLAY -window root shot.png)" >&2
    exec xvfb-run -a -s "-screen 0 1920x1080x24" build/Kelvane/kelvane
fi
exec build/Kelvane/kelvane
