#!/usr/bin/env bash
# Whole-process comparison: makes the benchmark inputs, then times tilecast
# against cp and the PCX peers that are installed, and runs the codec benchmarks.
# Usage: bench/run.sh BUILD_DIR [DYNAMIC_BUILD_DIR]
# With a second build (linked dynamically), its whole-process timings are shown
# beside the first's.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
dynamic=()
[ -z "${2:-}" ] || dynamic=(--dynamic "$(cd "$2" && pwd)/tilecast")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tilecast-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ ! -x "$build/bench/make_bench_files" ]; then
  echo "the benchmarks were not built: install Google Benchmark (libbenchmark-dev) and run make bench again" >&2
  exit 1
fi

echo "== codec benchmarks (4000 x 4000 pictures)"
# Five repetitions of each; the median of them is shown.
"$build/bench/codec_bench" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>&1 | grep -E "_median|^Benchmark"

echo
echo "== whole-process timings"
for size in 256 4000 8000; do
  "$build/bench/make_bench_files" natural "$size" "$size" "$work/natural-$size.pcx"
done
"$build/bench/make_bench_files" frames 1000 64 "$work/frames.dc6"
python3 "$here/compare.py" "$build/tilecast" "$build/bench/make_bench_files" "$work" "${dynamic[@]}"
