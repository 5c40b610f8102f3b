#!/usr/bin/env bash
# The desktop app at rest: CPU over a minute with the popover closed, and resident memory,
# against the headless program measured the same way in the same run. Needs Xvfb and trayer.
#   bench/desktop_idle.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
bin=$(cd "${2:-build/release}/bin" && pwd)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

exec 3<> >(:)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
pids+=($!)
read -r display <&3
export DISPLAY=":$display"
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >/dev/null 2>&1 &
pids+=($!)
"$bin/nuvro-sim" --link "$work/port" >/dev/null &
pids+=($!)
for _ in $(seq 50); do [[ -e "$work/port" ]] && break; sleep 0.1; done

# CPU time in nanoseconds over every thread (schedstat is exact; the tick counts of stat are not).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{sum += $1} END {printf "%d", sum}'; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

measure() {  # name, args...
    local name=$1
    shift
    local home="$work/$name"
    mkdir -p "$home/run" && chmod 700 "$home/run"
    echo '{"welcomeDone":true,"openAtLogin":false}' >"$home/settings.json"
    mkdir -p "$home/config/nuvro-link" && mv "$home/settings.json" "$home/config/nuvro-link/"
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
        XDG_RUNTIME_DIR="$home/run" NUVRO_PORT="$work/port" \
        "$bin/nuvro-link" "$@" >/dev/null 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep 20  # start-up, the first polls and the update check settle
    local before
    before=$(cpu_ns "$pid")
    sleep "$seconds"
    local after
    after=$(cpu_ns "$pid")
    local cpu
    cpu=$(awk -v t=$((after - before)) -v s="$seconds" 'BEGIN {printf "%.3f", 100 * t / 1e9 / s}')
    echo "$name: cpu ${cpu}% of a core over ${seconds} s, resident $(($(rss "$pid") / 1024)) MiB"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

measure desktop
measure headless --headless
