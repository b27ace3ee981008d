#!/usr/bin/env bash
# The processor-specific loops on processors other than this one, under
# qemu-x86_64: one without SSSE3, one with SSSE3 but no AVX2, one with AVX2
# but no AVX-512 (qemu's emulation has none: the AVX-512 forms are held to the
# portable ones by the same tests run natively, on a processor that has it).
# Under each, the tests that hold every fast form against its portable one,
# and a table of conversions through the binary whose output files and lines
# must be those of the native run, byte for byte (PNG files: their content).
#
# Usage: tests/cpu/run_cpu_models.sh BUILD_DIR (a Release build with the tests)
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
tilecast="$build/tilecast"
tests="$build/tests/tilecast_tests"
command -v qemu-x86_64 >/dev/null || { echo "qemu-x86_64 is missing (Debian package qemu-user)"; exit 1; }

# Model, and the equivalence tests it must skip for want of a form (none: it has every one).
models=("qemu64:EncodePcxRow.EveryFormGivesTheSameBytes DecodePcxBlocks.Avx2FormGivesThePortableResult DecodePcxBlocks.Avx512FormGivesThePortableResult"
        "Nehalem:DecodePcxBlocks.Avx2FormGivesThePortableResult DecodePcxBlocks.Avx512FormGivesThePortableResult"
        "Haswell:DecodePcxBlocks.Avx512FormGivesThePortableResult")
equivalence='EncodePcxRow.*:DecodePcxBlocks.*:DecodePcxCodes.*:PcxRowForms.*:Processor.*'
# Skipped everywhere but in a build without the fast forms.
always_skipped="PcxRowForms.ScalarBuildsChooseThePortableForms"

# Each conversion: its arguments, run in a folder holding the inputs below.
conversions=(
  "sprite.pcx -transcol 0 -pal sprite.pal"
  "sprite.pcx"
  "tiles.dc6"
  "tiles.dc6 -transcol 7 -pal sprite.pal"
  "tiles.dc6 -png -transcol 0"
  "tiles.dc6 -sheet"
  "picture.png"
  "picture.png -pal sprite.pal -transcol 0"
  "sheet.json"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs, made natively from the bundled example.
inputs="$work/inputs"
mkdir "$inputs"
cp "$root/examples/sprite.pcx" "$root/examples/sprite.pal" "$inputs/"
(
  cd "$inputs"
  "$tilecast" -q sprite.pcx -transcol 0 && mv sprite.dc6 tiles.dc6
  "$tilecast" -q tiles.dc6 -png && mv tiles.png picture.png
  cp tiles.dc6 sheet.dc6 && "$tilecast" -q sheet.dc6 -sheet && rm sheet.dc6
)

# Runs every conversion with the command given before the binary (nothing: natively) into folder $1.
convert_all() {
  local into=$1
  shift
  local n=0
  for args in "${conversions[@]}"; do
    n=$((n + 1))
    mkdir -p "$into/$n"
    cp -r "$inputs/." "$into/$n/"
    # shellcheck disable=SC2086 # the arguments are words
    (cd "$into/$n" && { "$@" "$tilecast" $args >"$into/$n.out" 2>/dev/null || echo "exit status $?" >>"$into/$n.out"; })
  done
}

# PNG files are held to their chunks with the image data inflated: ISA-L
# compresses differently on processors without SSE4 (the picture is the same).
same_png() {
  python3 - "$1" "$2" <<'PYTHON'
import sys, zlib
def content(name):
    data, at, chunks, image = open(name, "rb").read(), 8, [], b""
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            image += body
        else:
            chunks.append((kind, body))
        at += 12 + length
    return data[:8], chunks, zlib.decompress(image) if image else b""
sys.exit(0 if content(sys.argv[1]) == content(sys.argv[2]) else 1)
PYTHON
}

# 0 when folder $2 holds what folder $1 holds: every file byte for byte, PNG files by content.
same_outputs() {
  diff -r -x '*.png' "$1" "$2" || return 1
  local png
  while IFS= read -r png; do
    [ -f "$2/$png" ] && same_png "$1/$png" "$2/$png" || { echo "$png differs"; return 1; }
  done < <(cd "$1" && find . -name '*.png')
  [ "$(cd "$1" && find . -name '*.png' | wc -l)" = "$(cd "$2" && find . -name '*.png' | wc -l)" ]
}

convert_all "$work/native"
failed=0
for entry in "${models[@]}"; do
  model=${entry%%:*}
  skips=${entry#*:}
  started=$SECONDS
  emulate=(qemu-x86_64 -cpu "$model")
  if ! "${emulate[@]}" "$tests" --gtest_filter="$equivalence" >"$work/$model.tests" 2>&1; then
    cat "$work/$model.tests"
    echo "$model: the equivalence tests failed"
    failed=1
  fi
  for test in $skips; do
    grep -q "^\[  SKIPPED \] $test" "$work/$model.tests" ||
      { echo "$model: $test ran, so this model has a form it should lack"; failed=1; }
  done
  grep "^\[  SKIPPED \]" "$work/$model.tests" | grep -v " listed below" | sed 's/^\[  SKIPPED \] //; s/ (.*//' |
    while read -r test; do
      case " $skips $always_skipped " in *" $test "*) ;; *) echo "$model: $test was skipped"; exit 1 ;; esac
    done || failed=1
  convert_all "$work/$model" "${emulate[@]}"
  if ! same_outputs "$work/native" "$work/$model" >"$work/$model.diff"; then
    head -20 "$work/$model.diff"
    echo "$model: the conversions differ from the native run"
    failed=1
  fi
  echo "$model: equivalence tests and ${#conversions[@]} conversions done in $((SECONDS - started)) s"
done
exit $failed
