#!/usr/bin/env bash
# A newcomer's path, from the README's own text: a fresh clone of this
# repository (the last commit), the commands of the README's quick start, then
# those of its first recipe, each run as the README shows it. The quick start
# builds and runs every test of the clone, so this takes as long as a build
# and a test run: `make test-newcomer`, not part of `make test`.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first ```sh block after the README's line $1.
block_after() {
  awk -v heading="$1" '
    $0 == heading { found = 1; next }
    found && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }
  ' "$clone/README.md"
}

clone="$work/tilecast"
git clone --quiet "$source_dir" "$clone"
# The Debian sources that a first `make` fetches, taken from this tree when it
# has them, so that the run needs no network.
if [ -d "$source_dir/build-sources" ]; then cp -r "$source_dir/build-sources" "$clone/"; fi

quick_start=$(block_after "## Quick start")
recipe=$(block_after "### 1. Edit a sprite on one sheet")
for part in quick_start recipe; do
  if [ -z "${!part}" ]; then echo "newcomer: the README has no $part block where this script looks"; exit 1; fi
done
echo "$quick_start" | grep -q '^make demo' || { echo "newcomer: the quick start does not begin with make demo"; exit 1; }
echo "$quick_start" | grep -q '^make test' || { echo "newcomer: the quick start has no make test"; exit 1; }

echo "newcomer: the quick start, in a fresh clone:"
echo "$quick_start"
said=$(cd "$clone" && bash -euo pipefail -c "$quick_start" 2>&1) || { echo "$said" | tail -n 40; echo "newcomer: the quick start failed"; exit 1; }
echo "$said" | grep -q '^Round trip OK' || { echo "$said" | tail -n 40; echo "newcomer: make demo did not report a good round trip"; exit 1; }
echo "$said" | grep -q '100% tests passed' || { echo "$said" | tail -n 40; echo "newcomer: make test did not pass every test"; exit 1; }

echo "newcomer: the first recipe, with build/ on the PATH as the README says:"
echo "$recipe"
said=$(cd "$clone" && PATH="$clone/build:$PATH" bash -euo pipefail -c "$recipe" 2>&1) || { echo "$said"; echo "newcomer: the first recipe failed"; exit 1; }
for file in walk.png walk.json; do
  [ -s "$clone/try/$file" ] || { echo "$said"; echo "newcomer: the recipe wrote no try/$file"; exit 1; }
done
# Unedited, the sheet gives the bundled sprite back byte for byte.
cmp "$clone/try/walk.dc6" "$clone/examples/walk.dc6" || { echo "newcomer: try/walk.dc6 is not the sprite it was made from"; exit 1; }
# The README's picture of a sheet is this one.
cmp "$clone/try/walk.png" "$clone/docs/walk-sheet.png" || { echo "newcomer: docs/walk-sheet.png is not the sheet the recipe writes"; exit 1; }
echo "newcomer: the quick start and the first recipe work as the README says"
