#!/usr/bin/env bash
# How often the session thread ("NUVRO USB") wakes in a real headless run against nuvro-sim on a
# pseudo-terminal: its voluntary context switches over SECONDS, read from
# /proc/<pid>/task/*/status. With a baseline build it measures that one too, in the same run
# against the same simulator build, and prints the ratio.
#   bench/session_wakeups.sh [SECONDS] [BUILD_DIR] [BASELINE_BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
bin=$(cd "${2:-build/release}/bin" && pwd)
baseline=${3:+$(cd "$3/bin" && pwd)}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# The voluntary context switches of the thread named "NUVRO USB" of process $1.
session_switches() {
    local task
    for task in /proc/"$1"/task/*; do
        if [[ $(cat "$task/comm" 2>/dev/null) == "NUVRO USB" ]]; then
            awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status"
            return
        fi
    done
    echo "no NUVRO USB thread in process $1" >&2
    return 1
}

measure() {  # name, bin dir; prints "name: N wake-ups per second (lines)" and sets $rate
    local name=$1 dir=$2
    local home="$work/$name"
    mkdir -p "$home/run" "$home/config/nuvro-link" && chmod 700 "$home/run"
    echo '{"welcomeDone":true,"openAtLogin":false}' >"$home/config/nuvro-link/settings.json"
    # A simulator of its own, so each program meets a freshly started device.
    "$bin/nuvro-sim" --link "$home/port" >"$home/sim.log" &
    local sim=$!
    pids+=("$sim")
    for _ in $(seq 50); do [[ -e "$home/port" ]] && break; sleep 0.1; done
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
        XDG_RUNTIME_DIR="$home/run" NUVRO_PORT="$home/port" \
        "$dir/nuvro-link" --headless >"$home/out.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep 10  # start-up, the greeting and the first polls settle
    if ! grep -q '"t":"hi"' "$home/sim.log"; then
        echo "$name: the device was never greeted" >&2
        return 1
    fi
    local before after lines_before lines_after
    before=$(session_switches "$pid")
    lines_before=$(grep -c ' < ' "$home/sim.log" || true)
    sleep "$seconds"
    after=$(session_switches "$pid")
    lines_after=$(grep -c ' < ' "$home/sim.log" || true)
    kill "$pid" "$sim"
    wait "$pid" "$sim" 2>/dev/null || true
    rate=$(awk -v n=$((after - before)) -v s="$seconds" 'BEGIN {printf "%.2f", n / s}')
    echo "$name: $((after - before)) wake-ups in ${seconds} s = ${rate} per second" \
        "(the device received $((lines_after - lines_before)) lines meanwhile)"
}

measure current "$bin"
current=$rate
if [[ -n "$baseline" ]]; then
    measure baseline "$baseline"
    awk -v b="$rate" -v c="$current" \
        'BEGIN {printf "baseline / current: %.1f times the wake-ups\n", (c > 0 ? b / c : 0)}'
fi
