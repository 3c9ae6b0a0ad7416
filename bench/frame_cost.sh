#!/usr/bin/env bash
# Frame cost of our own code against the driver's. Runs `capture --frames N` for its frame rate,
# records the same run with apitrace and replays the trace with eglretrace --benchmark: the
# replay issues the same GL calls with none of our work around them. Prints both rates and
# their ratio (ours / replay); near 1 means our per-frame work is invisible beside the driver's.
#   bench/frame_cost.sh [BUILD_DIR] [FRAMES]      (defaults: build, 300; target ratio >= 0.95)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
frames=${2:-300}
export SDL_VIDEODRIVER=offscreen
command -v apitrace >/dev/null && command -v eglretrace >/dev/null || { echo "needs apitrace and eglretrace"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$build/bin"
rate() { sed -n 's/^frames per second: \([0-9.]*\)$/\1/p'; }
# The first frame compiles the driver's shaders; capture's rate covers all frames, the replay's
# too, so both pay it once. The trace holds the headless swap's fences, so the replay keeps
# the same two frames in flight.
ours=$(./capture --frames "$frames" --shots none | tee "$work/capture.txt" | rate)
apitrace trace --api egl -o "$work/capture.trace" ./capture --frames "$frames" --shots none > /dev/null 2>&1
replay_out=$(WAFFLE_PLATFORM=surfaceless_egl eglretrace --benchmark "$work/capture.trace" 2>&1 | tail -1)
replay=$(echo "$replay_out" | sed -n 's/.*average of \([0-9.]*\) fps.*/\1/p')
[ -n "$ours" ] && [ -n "$replay" ] || { cat "$work/capture.txt"; echo "$replay_out"; exit 1; }
grep -E '^(first frame|median|95th percentile|slowest|start-up)' "$work/capture.txt"
echo "capture: $ours frames per second over $frames frames"
echo "replay:  $replay frames per second ($replay_out)"
awk -v a="$ours" -v b="$replay" 'BEGIN { printf "ratio (capture / replay): %.3f\n", a / b }'
