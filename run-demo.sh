#!/usr/bin/env bash
# Sets up, builds and runs the demo. With a display it opens the fullscreen window (Escape
# quits); without one it runs the demo on a virtual X display for a few seconds.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/bootstrap.sh
ensure_packages "${demo_packages[@]}"
build_tree build -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF

cd build/bin
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./demo
fi
# No display: run the real application on the headless backend instead, 3 seconds of demo
# time moving left (the left arrow held from frame 100 to 140), and write a few frames as PNG files.
shots=../shots
mkdir -p "$shots"
# Frames of an earlier run are not this run's: only files newer than this mark are named.
mark=$(mktemp)
trap 'rm -f "$mark"' EXIT
printf '100 keydown left\n140 keyup left\n' > "$shots/input.txt"
echo "No display found: running the demo headless (capture) for 300 frames of 10 ms."
status=0
./capture --frames 300 --dt 10 --shots 1,100,200,300 --input "$shots/input.txt" --out "$shots" || status=$?
written=$(cd "$shots" && find . -maxdepth 1 -name 'frame_????.png' -newer "$mark" | sed 's|^\./||' | sort | tr '\n' ' ')
written=${written% }
echo "Screenshots written to $(cd "$shots" && pwd)/: ${written:-none}"
exit $status
