#!/usr/bin/env bash
# Installs what Kelvane needs on Debian 12. When every package is there already it does
# nothing: no root, no network. The first run needs root (or sudo).
#   scripts/install-deps.sh           what the program and the simulated supply need to build and run
#   scripts/install-deps.sh --tests   that, and what only the tests, benchmarks and fuzz targets use
#   scripts/install-deps.sh --list program|tests   prints one of the two lists, one name a line
set -euo pipefail
PROGRAM_PACKAGES=(
    g++ make cmake pkg-config
    qt6-base-dev qt6-serialport-dev qt6-svg-dev libqt6sql6-sqlite libqcustomplot-dev libxlsxwriter-dev libpq-dev
    qt6-tools-dev qt6-documentation-tools qt6-translations-l10n
    libgl-dev xvfb xauth fonts-dejavu-core fonts-wqy-microhei
)
# Used by the tests alone: the record tables read back with sqlite3, reports with
# pdftotext, workbooks with openpyxl, pictures compared with ImageMagick, the desktop
# entry validated; clang and libFuzzer make the checked build; the central records run
# against a throwaway PostgreSQL server.
TEST_PACKAGES=(
    desktop-file-utils sqlite3 imagemagick poppler-utils python3-openpyxl
    python3-pyvisa python3-pyvisa-py python3-serial
    clang-14 libfuzzer-14-dev
    postgresql
)

case "${1:-}" in
--list)
    case "${2:-}" in
    program) printf '%s\n' "${PROGRAM_PACKAGES[@]}" ;;
    tests) printf '%s\n' "${TEST_PACKAGES[@]}" ;;
    *) echo "usage: $0 --list program|tests" >&2; exit 2 ;;
    esac
    exit 0 ;;
--tests) PACKAGES=("${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
"") PACKAGES=("${PROGRAM_PACKAGES[@]}") ;;
*) echo "usage: $0 [--tests | --list program|tests]" >&2; exit 2 ;;
esac

# One dpkg-query for all: each package installed prints one "installed" line.
installed=$(dpkg-query -W -f='${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null | grep -cx installed || true)
[ "$installed" -eq ${#PACKAGES[@]} ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
