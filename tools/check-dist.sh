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
python3 tools/smoke_table.py "$work/$linux_name/tilecast" "$work/$windows_name/tilecast.exe"
