#!/usr/bin/env bash
# Checks the archives of tools/dist.sh as a user would meet them:
#   tools/check-dist.sh DIST_DIR WINDOWS_BUILD
# each archive against its SHA-256 file, unpacked into a fresh folder, holding
# its files, both binaries saying the version of the archive names, and the
# command-line smoke table run through the unpacked binaries (the exe under
# wine, with the wine prefix of the Windows build).
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(realpath "$1")
windows=$(realpath "$2")

(cd "$dist" && sha256sum -c ./*.sha256)

zips=("$dist"/tilecast-*-windows-x86_64.zip)
tars=("$dist"/tilecast-*-linux-x86_64.tar.gz)
if [ "${#zips[@]}" -ne 1 ] || [ "${#tars[@]}" -ne 1 ] || [ ! -f "${zips[0]}" ] || [ ! -f "${tars[0]}" ]; then
  echo "check-dist: $dist must hold one Windows and one Linux archive" >&2
  exit 1
fi
windows_name=$(basename "${zips[0]}" .zip)
linux_name=$(basename "${tars[0]}" .tar.gz)
version=${windows_name#tilecast-}
version=${version%-windows-x86_64}

work=$(mktemp -d)
export WINEPREFIX="$windows/wine-prefix" WINEDEBUG=-all
wineserver --persistent || true
trap 'wineserver --kill || true; rm -rf "$work"' EXIT
wineboot --init >/dev/null 2>&1 || true

python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "${zips[0]}" "$work"
tar -xzf "${tars[0]}" -C "$work"
status=0
for file in "$windows_name/tilecast.exe" "$linux_name/tilecast" "$windows_name/README.md" "$linux_name/README.md" \
            "$windows_name/docs/README.md" "$linux_name/docs/README.md" \
            "$windows_name/tilecast.txt" "$linux_name/tilecast.txt"; do
  if [ ! -s "$work/$file" ]; then echo "check-dist: $file is missing or empty" >&2; status=1; fi
done
for binary in "$work/$linux_name/tilecast" "$work/$windows_name/tilecast.exe"; do
  if [[ $binary == *.exe ]]; then said=$(wine "$binary" --version | tr -d '\r'); else said=$("$binary" --version); fi
  if [ "$said" != "tilecast v$version" ]; then
    echo "check-dist: $(basename "$binary") says '$said', the archive names $version" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1

# The Linux binary loads no shared library, and so runs where there is nothing
# but itself and its files: an empty root (chroot needs root; elsewhere it is said and left out).
linux_binary="$work/$linux_name/tilecast"
if ldd "$linux_binary" >/dev/null 2>&1; then
  echo "check-dist: the Linux binary loads shared libraries:" >&2
  ldd "$linux_binary" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ] && command -v chroot >/dev/null; then
  root="$work/empty-root"
  mkdir "$root"
  cp "$linux_binary" examples/walk.dc6 examples/sprite.pcx "$root/"
  cp examples/walk.dc6 "$work/walk.dc6"
  # A sprite to a sheet, a PNG and GIFs and back, and a picture to DC6, two inputs side by side.
  chroot "$root" /tilecast -q walk.dc6 -sheet -png -gif
  rm "$root/walk.dc6"
  chroot "$root" /tilecast -q walk.json sprite.pcx
  for made in walk.dc6 walk.png walk.json walk-d0.gif walk-d1.gif sprite.dc6; do
    [ -s "$root/$made" ] || { echo "check-dist: in an empty root, $made was not written" >&2; exit 1; }
  done
  cmp "$root/walk.dc6" "$work/walk.dc6" || { echo "check-dist: in an empty root, walk.dc6 did not come back" >&2; exit 1; }
  echo "check-dist: the Linux binary ran in an empty root"
else
  echo "check-dist: not root: the run in an empty root is left out"
fi

python3 tools/smoke_table.py "$work/$linux_name/tilecast" "$work/$windows_name/tilecast.exe"
