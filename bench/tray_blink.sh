#!/usr/bin/env bash
# What a blink of the tray icon costs the app's main thread (bench/tray_blink.cpp), on a private
# X server with trayer as the tray host (XEmbed: no session bus, so no StatusNotifierItem host);
# with two builds, each runs in turn, twice, on the same display. Needs Xvfb and trayer.
#   bench/tray_blink.sh [BUILD_DIR [OTHER_BUILD_DIR]] [-- BLINKS_PER_ROUND ROUNDS]
set -euo pipefail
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

exec 3<> >(:)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
pids+=($!)
read -r display <&3
export DISPLAY=":$display"
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >/dev/null 2>&1 &
pids+=($!)
sleep 1

mkdir -m 700 "$work/run"
for pass in 1 2; do
    for build in "${builds[@]}"; do
        echo "== $build (pass $pass)"
        env -u DBUS_SESSION_BUS_ADDRESS HOME="$work" XDG_RUNTIME_DIR="$work/run" \
            "$build/bin/tray_blink" "$@"
    done
done
