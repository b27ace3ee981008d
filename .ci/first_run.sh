#!/usr/bin/env bash
# A newcomer's first commands, on a build that cannot see GoogleTest: make demo
# and make install work, and make test stops at once with one line naming the
# package. Then, with only GoogleTest's sources to be had, the tests are built
# from them and pass.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=${JOBS:-4}

bare="$work/no-googletest"
cmake -S . -B "$bare" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DTILECAST_GTEST_SOURCES="$work/none" >/dev/null
demo=$(make --no-print-directory demo BUILD="$bare" JOBS="$jobs")
echo "$demo" | tail -n 1 | grep -q '^Round trip OK' || { echo "$demo"; echo "make demo did not report a good round trip"; exit 1; }
make --no-print-directory install BUILD="$bare" DESTDIR="$work/stage" PREFIX=/usr >/dev/null
test -x "$work/stage/usr/bin/tilecast" && test -f "$work/stage/usr/share/man/man1/tilecast.1"
if said=$(make --no-print-directory test BUILD="$bare" 2>&1); then
  echo "make test passed without GoogleTest"
  exit 1
fi
echo "$said" | grep -qx 'The tests need GoogleTest: install the package libgtest-dev.' ||
  { echo "$said"; echo "make test without GoogleTest did not name the package"; exit 1; }
echo "without GoogleTest: make demo, make install and the make test message are right"

if [ -f /usr/src/googletest/CMakeLists.txt ]; then
  sources="$work/googletest-sources"
  cmake -S . -B "$sources" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
  make --no-print-directory test BUILD="$sources" JOBS="$jobs" | tail -n 3
fi
