#!/usr/bin/env bash
# The desktop app at rest: CPU and wake-ups over a minute with the popover closed, and resident
# memory, against the headless program measured the same way in the same run; then the frames the
# popover draws per second while it shows a still device (Claude's figures handed over once, no
# gesture). Needs Xvfb, trayer, xdotool and xwininfo.
#   bench/desktop_idle.sh [SECONDS] [BUILD_DIR]
# Wake-ups are context switches (voluntary and not) summed over the threads, and those of the main
# thread alone; frames are those the popover's window renders (Qt's render-loop timing log).
set -euo pipefail
seconds=${1:-60}
bin=$(cd "${2:-build/release}/bin" && pwd)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

. "$(dirname "$0")/tray_display.sh"
start_tray_display
"$bin/nuvro-sim" --link "$work/port" >/dev/null &
pids+=($!)
for _ in $(seq 50); do [[ -e "$work/port" ]] && break; sleep 0.1; done

# CPU time in nanoseconds over every thread (schedstat is exact; the tick counts of stat are not).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{sum += $1} END {printf "%d", sum}'; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
# Context switches of every thread, or of the main thread alone.
switches() {
    cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ {sum += $2} END {printf "%d", sum}'
}
main_switches() { awk '/ctxt_switches/ {sum += $2} END {printf "%d", sum}' "/proc/$1/status"; }
per_second() { awk -v n="$1" -v s="$seconds" 'BEGIN {printf "%.2f", n / s}'; }

start() {  # name, args... (sets pid and home)
    home="$work/$1"
    shift
    mkdir -p "$home/run" "$home/config/nuvro-link" && chmod 700 "$home/run"
    echo '{"welcomeDone":true,"openAtLogin":false}' >"$home/config/nuvro-link/settings.json"
    # As root the web engine runs only without its sandbox; WebGL on llvmpipe needs the flag.
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
        XDG_RUNTIME_DIR="$home/run" NUVRO_PORT="$work/port" QTWEBENGINE_DISABLE_SANDBOX=1 \
        QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist QSG_RENDER_TIMING=1 \
        QT_LOGGING_RULES=qt.scenegraph.time.renderloop=true \
        "$bin/nuvro-link" "$@" >"$home/out.log" 2>&1 &
    pid=$!
    pids+=("$pid")
}

measure() {  # name, args...
    local name=$1
    start "$@"
    sleep 20  # start-up, the first polls and the update check settle
    local cpu0 all0 main0
    cpu0=$(cpu_ns "$pid") all0=$(switches "$pid") main0=$(main_switches "$pid")
    sleep "$seconds"
    local cpu all main
    cpu=$(awk -v t=$(($(cpu_ns "$pid") - cpu0)) -v s="$seconds" \
        'BEGIN {printf "%.3f", 100 * t / 1e9 / s}')
    all=$(per_second $(($(switches "$pid") - all0)))
    main=$(per_second $(($(main_switches "$pid") - main0)))
    echo "$name: cpu ${cpu}% of a core, ${all} wake-ups/s (main thread ${main}) over" \
        "${seconds} s, resident $(($(rss "$pid") / 1024)) MiB"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

# One line a frame: "frame rendered in" from OpenGL's render loops, "Frame rendered with 'software'
# renderloop in" from the software one (which QSG_RENDER_TIMING alone leaves silent).
frames() { grep -ci "frame rendered" "$home/out.log" || true; }

popover() {
    start popover
    sleep 10
    local now
    now=$(date +%s)
    printf '{"rate_limits":{"five_hour":{"used_percentage":42,"resets_at":%d},"seven_day":{"used_percentage":17,"resets_at":%d}}}\n' \
        $((now + 7800)) $((now + 300000)) |
        HOME="$home" XDG_RUNTIME_DIR="$home/run" "$bin/nuvro-statusline" >/dev/null
    local icon=""
    for _ in $(seq 100); do
        icon=$(xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ {inside = 1}
            inside && /\("nuvro-link"/ {print $1; exit}')
        [[ -n "$icon" ]] && break
        sleep 0.2
    done
    xdotool mousemove --window "$icon" 8 8 click 1
    sleep 10  # the twin's page starts and draws
    local before
    before=$(frames)
    sleep "$seconds"
    echo "popover shown, device still: $(per_second $(($(frames) - before))) frames/s over" \
        "${seconds} s"
    # Closed, then a second start opens the settings window (on Your NUVRO, with its twin).
    xdotool key Escape
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
        XDG_RUNTIME_DIR="$home/run" "$bin/nuvro-link" >/dev/null 2>&1
    sleep 10
    before=$(frames)
    sleep "$seconds"
    echo "settings shown, device still: $(per_second $(($(frames) - before))) frames/s over" \
        "${seconds} s"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

measure desktop
measure headless --headless
popover
