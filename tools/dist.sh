#!/usr/bin/env bash
# The download archives, from built binaries:
#   tools/dist.sh LINUX_BUILD WINDOWS_BUILD OUT_DIR
# writes OUT_DIR/tilecast-VERSION-windows-x86_64.zip (tilecast.exe) and
# OUT_DIR/tilecast-VERSION-linux-x86_64.tar.gz (tilecast), each holding one
# folder of its own name with the binary, README.md and the guide (docs/), the manual as plain text
# (tilecast.txt) and the licence when the project has one, and each with a
# SHA-256 file beside it (NAME.sha256, as sha256sum -c reads it). VERSION is
# what the Linux binary's --version says, which the build takes from
# CMakeLists.txt. The files carry the date of the last commit, so that the same
# sources give the same archives.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$1
windows=$2
mkdir -p "$3"
out=$(realpath "$3")

version_line=$("$linux/tilecast" --version)
version=${version_line#tilecast v}
if [ "$version" = "$version_line" ] || [ -z "$version" ]; then
  echo "dist: cannot read the version from '$version_line'" >&2
  exit 1
fi
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files both archives hold beside the binary.
common_files() {
  local folder=$1
  cp README.md "$folder/"
  cp -r docs "$folder/"
  groff -t -man -Tutf8 -rHY=0 -P-cbou tilecast.1 >"$folder/tilecast.txt"
  for licence in LICENSE LICENSE.txt LICENSE.md COPYING; do
    if [ -f "$licence" ]; then cp "$licence" "$folder/"; fi
  done
}

# A folder's files, dated the last commit.
settle() {
  find "$1" -exec touch -h -d "@$stamp" {} +
}

checksum() {
  (cd "$out" && sha256sum "$1" >"$1.sha256")
}

name=tilecast-$version-windows-x86_64
mkdir "$work/$name"
cp "$windows/tilecast.exe" "$work/$name/"
common_files "$work/$name"
settle "$work/$name"
# Python's zipfile rather than zip(1): one package fewer, and every entry in name order with the one date.
python3 - "$work" "$name" "$out/$name.zip" "$stamp" <<'PYTHON'
import os, sys, time, zipfile
root, name, archive, stamp = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
date = time.gmtime(stamp)[:6]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as out:
    for folder, subfolders, files in os.walk(os.path.join(root, name)):
        subfolders.sort()
        for file in sorted(files):
            path = os.path.join(folder, file)
            entry = zipfile.ZipInfo(os.path.relpath(path, root).replace(os.sep, "/"), date)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = (0o755 if os.access(path, os.X_OK) else 0o644) << 16
            with open(path, "rb") as data:
                out.writestr(entry, data.read())
PYTHON
checksum "$name.zip"

name=tilecast-$version-linux-x86_64
mkdir "$work/$name"
install -m 755 "$linux/tilecast" "$work/$name/tilecast"
common_files "$work/$name"
settle "$work/$name"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$work" -cf - "$name" |
  gzip -n -9 >"$out/$name.tar.gz"
checksum "$name.tar.gz"

ls -l "$out"
