#!/usr/bin/env bash
# Sets up, builds and runs the demo: ./run-demo.sh [OPTIONS...]. With a display it opens the
# demo's window (fullscreen unless the options say otherwise; Escape quits) and hands it the
# options; without one it runs the demo headless with capture instead, which writes frames as
# PNG files: a few seconds of demo time by default, or capture with the options given
# (./run-demo.sh --frames 50 --shots 50 --out /tmp). It says which it started.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/bootstrap.sh
ensure_packages "${demo_packages[@]}"
build_tree build -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF

cd build/bin
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Display found (${DISPLAY:+DISPLAY=$DISPLAY}${DISPLAY:+${WAYLAND_DISPLAY:+, }}${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY}): starting the demo, build/bin/demo${*:+ $*}"
  exec ./demo "$@"
fi
if [ $# -gt 0 ]; then
  echo "No display found: running the demo headless, build/bin/capture $*"
  exec ./capture "$@"
fi
# No display and no options: the real application on the headless backend, 3 seconds of demo
# time moving left (the left arrow held from frame 100 to 140), a few frames written as PNG files.
shots=../shots
mkdir -p "$shots"
# Frames of an earlier run are not this run's: only files newer than this mark are named.
mark=$(mktemp)
trap 'rm -f "$mark"' EXIT
printf '100 keydown left\n140 keyup left\n' > "$shots/input.txt"
echo "No display found: running the demo headless for 300 frames of 10 ms," \
  "build/bin/capture --frames 300 --dt 10 --shots 1,100,200,300 --input ../shots/input.txt --out ../shots"
status=0
./capture --frames 300 --dt 10 --shots 1,100,200,300 --input "$shots/input.txt" --out "$shots" || status=$?
written=$(cd "$shots" && find . -maxdepth 1 -name 'frame_????.png' -newer "$mark" | sed 's|^\./||' | sort | tr '\n' ' ')
written=${written% }
echo "Screenshots written to $(cd "$shots" && pwd)/: ${written:-none}"
exit $status
