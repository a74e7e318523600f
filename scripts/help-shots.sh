#!/usr/bin/env bash
# Takes the help pages' pictures of the program's windows afresh, on a virtual display,
# into help/images/. Run after a build; commit the pictures that changed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j2 --target kelvane-helpshots kelvane_data kelvane-mkconfig
LC_ALL=C.UTF-8 LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x900x24" build/help/kelvane-helpshots help/images
