#!/usr/bin/env bash
# Runs every fuzz target (or those named) for the given number of seconds on a
# scratch copy of its seed corpus, so that a short run leaves the kept corpus as it is.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]   (targets: dc6 pcx png png_stream png_compressible roundtrip options sprite manifest streamed palette gif cli_png cli_manifest aseprite)
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(dc6 pcx png png_stream png_compressible roundtrip options sprite manifest streamed palette gif cli_png cli_manifest aseprite)
here=$(cd "$(dirname "$0")" && pwd)
status=0
for target in "${targets[@]}"; do
  work=$(mktemp -d)
  cp -r "$here/corpus/$target/." "$work/"
  echo "== ${target}_fuzzer for ${seconds}s"
  log="$work.log"
  extra=()
  # The JSON targets get its words, and room for deep nesting and long texts.
  case $target in manifest|cli_manifest) extra=(-dict="$here/json.dict" -max_len=262144) ;; esac
  if "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
      "${extra[@]}" -artifact_prefix="$build/${target}-" "$work" >"$log" 2>&1; then
    tail -n 12 "$log"
  else
    tail -n 60 "$log"
    echo "== ${target}_fuzzer FOUND A PROBLEM (input saved under $build/${target}-*)"
    status=1
  fi
  rm -f "$log"
  rm -rf "$work"
done
exit $status
