#!/usr/bin/env bash
# What a year of usage history costs: the file's size for two providers, and
# `nuvro-link history --since 30d --json` on it against the same command on an empty history,
# alternating in one run (the ratio of the medians is the figure to quote; the machine's speed
# drifts less between neighbouring runs than between two series).
#   bench/history_cost.sh [RUNS] [BUILD_DIR]     (default 20 and build/release: make build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
bin=${2:-$root/build/release}/bin
for program in nuvro-link history_year; do
    [[ -x "$bin/$program" ]] || { echo "no $bin/$program: run make build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/nuvro-history-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
for home in full empty; do
    mkdir -p "$work/$home/state/nuvro-link" "$work/$home/run"
    chmod 700 "$work/$home/run"
done
"$bin/history_year" "$work/full/state/nuvro-link/history.sqlite3" 365
"$bin/history_year" "$work/empty/state/nuvro-link/history.sqlite3" 0 >/dev/null

# One run of the command in home $1; prints its wall time in microseconds.
history() {
    local home=$work/$1 start stop
    start=$(date +%s%N)
    HOME=$home XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config \
        "$bin/nuvro-link" history --since 30d --json >"$work/$1.json"
    stop=$(date +%s%N)
    echo $(((stop - start) / 1000))
}

history full >/dev/null # warm the page cache and the loader
history empty >/dev/null
full=()
empty=()
for ((i = 0; i < runs; i++)); do
    full+=("$(history full)")
    empty+=("$(history empty)")
done
rows=$(grep -c '"observed_at"' "$work/full.json" || true)
bytes=$(wc -c <"$work/full.json")
[[ $(cat "$work/empty.json") == "[]" ]] || { echo "the empty history printed rows" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
full_us=$(median "${full[@]}")
empty_us=$(median "${empty[@]}")
ratios=()
for ((i = 0; i < runs; i++)); do
    ratios+=("$(awk -v a="${full[i]}" -v b="${empty[i]}" 'BEGIN { printf "%.3f", a / b }')")
done
echo "history --since 30d --json over $runs runs each: a year's history $((full_us / 1000)) ms" \
    "($rows rows, $bytes bytes), an empty history $((empty_us / 1000)) ms (medians)"
awk -v a="$full_us" -v b="$empty_us" -v r="$(median "${ratios[@]}")" \
    'BEGIN { printf "year / empty: %.2fx (ratio of medians), %.2fx (median of run-by-run ratios)\n", a / b, r }'
