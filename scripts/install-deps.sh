#!/usr/bin/env bash
# Installs what Kelvane needs to build, run and test on Debian 12. When every package is
# there already it does nothing: no root, no network. The first run needs root (or sudo).
set -euo pipefail
PACKAGES=(
    g++ make cmake pkg-config
    qt6-base-dev qt6-serialport-dev qt6-svg-dev libqt6sql6-sqlite libqcustomplot-dev libxlsxwriter-dev
    qt6-tools-dev qt6-documentation-tools desktop-file-utils
    sqlite3 libgl-dev xvfb xauth imagemagick fonts-dejavu-core fonts-wqy-microhei
    poppler-utils python3-openpyxl python3-pyvisa python3-pyvisa-py python3-serial
    clang-14 libfuzzer-14-dev
)

# One dpkg-query for all: each package installed prints one "installed" line.
installed=$(dpkg-query -W -f='${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null | grep -cx installed || true)
[ "$installed" -eq ${#PACKAGES[@]} ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
