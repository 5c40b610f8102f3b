#!/bin/sh
# Counts the instructions of Codex usage ticks under callgrind, a figure that does not move with
# the machine's load: ours, before (the same searches without kept answers) and plain, on a busy
# corpus (200 files / 100 MB plus three 10 MB sessions at work), with the files unchanged and with
# the newest log growing by one tool output before each tick. Prints each count and the ratios.
#   bench/count_codex_ticks.sh [TICKS] [FILES TOTAL_MB]    (defaults: 20 ticks, 200 files, 100 MB)
# User-space instructions only: the kernel's share of reads and stats is not in them.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${NUVRO_BENCH_BUILD:-$root/build/openai-bench}
ticks=${1:-20}
files=${2:-200}
megabytes=${3:-100}

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j2 --target nuvro_codex_ticks nuvro_codex_corpus

work=$(mktemp -d "${TMPDIR:-/tmp}/nuvro-codex-ticks.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
"$build/bin/nuvro_codex_corpus" "$work/codex" "$files" "$megabytes" 1 50 5000 3

count() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
        --toggle-collect='*countedTick*' "$build/bin/nuvro_codex_ticks" "$work/codex" "$@" \
        2>"$work/valgrind.log" >&2
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/valgrind.log"
}

for mode in unchanged growing; do
    ours=$(count ours "$ticks" "$mode")
    before=$(count before "$ticks" "$mode")
    plain=$(count plain "$ticks" "$mode")
    awk -v mode="$mode" -v ticks="$ticks" -v ours="$ours" -v before="$before" -v plain="$plain" \
        'BEGIN { printf "files %s, instructions per tick: ours %.0f, before %.0f, plain %.0f; " \
                 "plain/ours %.1fx, before/ours %.1fx\n", mode, ours / ticks, before / ticks, \
                 plain / ticks, plain / ours, before / ours }'
done
