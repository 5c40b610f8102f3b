#!/bin/bash
# What one start of Claude Code's status-line command costs, against /bin/true (the least any
# program costs) and `nuvro-link --version` (the desktop program's start), measured in one run:
# processor time per call over RUNS calls each, instructions of one call under callgrind (start to
# exit, the dynamic loader included; the same count run after run), and the libraries it loads.
#   bench/statusline_cost.sh [RUNS]      (default 200; uses the release build: make build)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${NUVRO_BENCH_BIN:-$root/build/release/bin}
runs=${1:-200}
for program in nuvro-statusline nuvro-link; do
    [[ -x "$bin/$program" ]] || { echo "no $bin/$program: run make build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/nuvro-statusline-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
# A private home with no running copy: the hand-over finds nobody and costs one failed connect.
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" \
    XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=offscreen
printf '%s' '{"session_id":"s","model":{"id":"claude-opus"},"rate_limits":{"five_hour":{"used_percentage":41.6,"resets_at":1785689400},"seven_day":{"used_percentage":15,"resets_at":1786273200}}}' \
    >"$work/input.json"

statusline() { "$bin/nuvro-statusline" <"$work/input.json" >/dev/null; }
version() { "$bin/nuvro-link" --version >/dev/null; }
baseline() { /bin/true <"$work/input.json" >/dev/null; }

# Processor time (user + system) of `$1` per call, in milliseconds: bash's `time` of the whole
# loop counts the children it waited for.
cpu_ms() {
    local TIMEFORMAT='%3U %3S' spent
    spent=$({ time (for ((i = 0; i < runs; i++)); do "$1"; done) >/dev/null; } 2>&1)
    awk -v s="$spent" -v n="$runs" 'BEGIN { split(s, t, " "); printf "%.2f", (t[1] + t[2]) * 1000 / n }'
}

instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" \
        <"$work/input.json" >/dev/null 2>"$work/valgrind.log"
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/valgrind.log"
}

true_ms=$(cpu_ms baseline)
line_ms=$(cpu_ms statusline)
version_ms=$(cpu_ms version)
echo "processor time per call over $runs calls: /bin/true $true_ms ms," \
    "nuvro-statusline $line_ms ms, nuvro-link --version $version_ms ms"

true_i=$(instructions /bin/true)
line_i=$(instructions "$bin/nuvro-statusline")
version_i=$(instructions "$bin/nuvro-link" --version)
awk -v t="$true_i" -v l="$line_i" -v v="$version_i" 'BEGIN {
    printf "instructions per call: /bin/true %d, nuvro-statusline %d, nuvro-link --version %d\n", t, l, v
    printf "nuvro-statusline / /bin/true %.1fx; nuvro-link --version / nuvro-statusline %.1fx\n", l / t, v / l }'

echo "libraries nuvro-statusline loads:"
ldd "$bin/nuvro-statusline" | sed 's/ (0x[0-9a-f]*)//; s/^/    /'
if ldd "$bin/nuvro-statusline" | grep -qi 'qt'; then
    echo "nuvro-statusline loads a Qt library" >&2
    exit 1
fi
