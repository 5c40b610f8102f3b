#!/usr/bin/env bash
# The session loop's idle cost: the engine talks to nuvro-sim for a minute with the device
# answering; prints the engine process's CPU time per minute and its wake-ups.
#   bench/engine_idle.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
bin=${2:-build/bench}/bin
work=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT

"$bin/nuvro-sim" --link "$work/port" >"$work/sim.log" &
sim=$!
for _ in $(seq 50); do [[ -e "$work/port" ]] && break; sleep 0.1; done
"$bin/engine_idle" "$seconds" "$work/port"
echo "lines the device received: $(grep -c ' < ' "$work/sim.log")"
