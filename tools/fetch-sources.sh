#!/usr/bin/env bash
# Fills build-sources/ with the Debian source packages of the libraries that
# the static build, the Windows build and the sanitized builds compile
# themselves: libspng, zlib, giflib and libisal (ISA-L). Each unpacks into build-sources/<package>/; a package
# already there is left alone. Needs apt's deb-src lines: when the machine has
# none, the deb-src form of its Debian sources is added (as root) first.
#
#   tools/fetch-sources.sh [package...]   (default: libspng zlib giflib libisal)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=("$@")
[ "${#packages[@]}" -gt 0 ] || packages=(libspng zlib giflib libisal)
destination=$PWD/build-sources
mkdir -p "$destination"

missing=()
for package in "${packages[@]}"; do
  [ -d "$destination/$package" ] || missing+=("$package")
done
[ "${#missing[@]}" -gt 0 ] || exit 0

have_deb_src() {
  grep -rqsE '^(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}

if ! have_deb_src; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt has no deb-src sources: run this once as root, or add them to /etc/apt/sources.list.d/" >&2
    exit 1
  fi
  # The same archives as the binary packages, as source: each deb822 stanza
  # and each one-line "deb" entry gets its deb-src twin in a file of its own.
  src_list=/etc/apt/sources.list.d/tilecast-deb-src.sources
  : >"$src_list.new"
  for sources in /etc/apt/sources.list.d/*.sources; do
    [ -e "$sources" ] && [ "$sources" != "$src_list" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$sources" >>"$src_list.new"
    echo >>"$src_list.new"
  done
  mv "$src_list.new" "$src_list"
  if [ -f /etc/apt/sources.list ] && grep -qE '^deb[[:space:]]' /etc/apt/sources.list; then
    sed -nE 's/^deb([[:space:]])/deb-src\1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/tilecast-deb-src.list
  fi
  apt-get update
fi

# apt-get source unpacks with dpkg-source (dpkg-dev) and checks signatures with gpgv.
if ! command -v dpkg-source >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt-get source needs dpkg-source: install the package dpkg-dev" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends dpkg-dev
fi

# The newest version first; an archive that lists a version it does not hold
# (a mirror caught between updates) is passed over for the next one.
fetch() {
  local package=$1 version
  : >"$work.log"
  for version in $(apt-cache madison "$package" | awk -F'|' '$3 ~ /Sources/ {gsub(/ /, "", $2); print $2}' |
                   sort -urV); do
    rm -rf "${work:?}"/*
    (cd "$work" && apt-get source --only-source "$package=$version" >/dev/null 2>"$work.log") && return 0
  done
  cat "$work.log" >&2
  echo "apt-get source could not fetch the source package $package" >&2
  return 1
}

work=$(mktemp -d "$destination/.fetch-XXXXXX")
# apt's download user writes into it (otherwise apt warns and downloads as root).
chmod 0777 "$work"
trap 'rm -rf "$work" "$work.log"' EXIT
for package in "${missing[@]}"; do
  fetch "$package"
  unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  if [ -z "$unpacked" ]; then
    echo "apt-get source $package unpacked nothing" >&2
    exit 1
  fi
  mv "$unpacked" "$destination/$package"
  echo "$destination/$package: $(basename "$unpacked")"
done
