#!/usr/bin/env bash
# Sets up, builds and runs the demo. With a display it opens the fullscreen window (Escape
# quits); without one it runs the demo on a virtual X display for a few seconds.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/bootstrap.sh
build_tree build

cd build/bin
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./demo
fi
echo "No display found: running the demo on a virtual X display (Xvfb) for 5 seconds."
set +e
xvfb-run -a -s "-screen 0 1024x768x24" timeout 5 ./demo
status=$?
[ $status -eq 124 ] && status=0
exit $status
