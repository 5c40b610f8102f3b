#!/bin/sh
# Builds the Codex session-log benchmark, generates its corpora, runs it (printing the ratios
# against the plain implementation) and removes the corpora again.
#   bench/run_codex_bench.sh            small corpora, under a minute
#   bench/run_codex_bench.sh --large    instead 2,000 files / 2 GB, 20,000 files / 1 GB and
#                                       2,000 files / 2 GB with busy sessions (~5 GB of disk)
# Extra arguments go to Google Benchmark (e.g. --benchmark_filter=tick).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVRO_BENCH_BUILD:-$root/build/openai-bench}

if [ "${1:-}" = "--large" ]; then
    NUVRO_BENCH_LARGE=1
    shift
fi
export NUVRO_BENCH_LARGE=${NUVRO_BENCH_LARGE:-0}

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j2 --target nuvro_codex_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/nuvro-codex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
NUVRO_BENCH_DIR="$work" "$build/bin/nuvro_codex_bench" "$@"
