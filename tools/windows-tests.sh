#!/usr/bin/env bash
# The Windows build's tests under wine, then the command-line smoke table
# through the Linux and the Windows binary side by side.
#   tools/windows-tests.sh WINDOWS_BUILD LINUX_BUILD [JOBS]
# One wineserver serves the whole run, with a wine prefix inside the Windows
# build folder (made on first use); the Windows build must be configured
# already (make windows).
set -euo pipefail
cd "$(dirname "$0")/.."
windows=$(realpath "$1")
linux=$(realpath "$2")
jobs=${3:-2}

export WINEPREFIX="$windows/wine-prefix" WINEDEBUG=-all
# The server first (it fails only when one already serves this prefix, which
# then serves the run), then the prefix: wine's start-up says what a
# 64-bit-only prefix lacks (no 32-bit wine, no display), none of which
# matters to console programs.
wineserver --persistent || true
trap 'wineserver --kill || true' EXIT
wineboot --init >/dev/null 2>&1 || true

# The tests are built here, with the server up: their discovery runs them under wine.
cmake --build "$windows" -j "$jobs"
# A failed test is run once more: under a loaded wineserver a test may be cut
# short while one of wine's services holds the console, or a started program
# print nothing at all (seen once in several full runs, never when run again).
# A fault of the program's own shows on the second run too, and on Linux.
(cd "$windows" && ctest --output-on-failure -j "$jobs" --repeat until-pass:2)
python3 tools/smoke_table.py "$linux/tilecast" "$windows/tilecast.exe"
