#!/usr/bin/env bash
# What a blink of the tray icon costs the app's main thread (bench/tray_blink.cpp), on a private
# X server with trayer as the tray host (XEmbed: no session bus, so no StatusNotifierItem host);
# with --sni, on a private session bus whose StatusNotifierItem host (bench/sni_host.py) reads
# the icon again at every NewIcon, as panels do. With two builds, each runs in turn, twice, on the
# same display. Needs Xvfb and trayer (and dbus-daemon, python3-dbus for --sni).
#   bench/tray_blink.sh [--sni] [BUILD_DIR [OTHER_BUILD_DIR]] [-- BLINKS_PER_ROUND ROUNDS]
set -euo pipefail
sni=false
if [[ ${1:-} == --sni ]]; then
    sni=true
    shift
fi
builds=()
while [[ $# -gt 0 && $1 != -- ]]; do
    builds+=("$1")
    shift
done
[[ ${1:-} == -- ]] && shift
[[ ${#builds[@]} -gt 0 ]] || builds=(build/release)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

. "$(dirname "$0")/tray_display.sh"
start_tray_display
sleep 1

mkdir -m 700 "$work/run"
bus=()
if $sni; then
    dbus-daemon --session --nofork --print-address=4 4>"$work/bus" &
    pids+=($!)
    for _ in $(seq 50); do [[ -s "$work/bus" ]] && break; sleep 0.1; done
    export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    /usr/bin/python3 "$(dirname "$0")/sni_host.py" >"$work/host" &
    pids+=($!)
    for _ in $(seq 50); do grep -q ready "$work/host" 2>/dev/null && break; sleep 0.1; done
    if ! grep -q ready "$work/host"; then
        echo "the StatusNotifierItem host did not start (python3-dbus, python3-gi?)" >&2
        exit 1
    fi
else
    bus=(-u DBUS_SESSION_BUS_ADDRESS)
fi
for pass in 1 2; do
    for build in "${builds[@]}"; do
        echo "== $build (pass $pass)"
        env "${bus[@]}" HOME="$work" XDG_RUNTIME_DIR="$work/run" "$build/bin/tray_blink" "$@"
    done
done
if $sni; then
    kill -TERM "${pids[-1]}"
    wait "${pids[-1]}" || true
    echo "host: $(tail -n 1 "$work/host")"
fi
