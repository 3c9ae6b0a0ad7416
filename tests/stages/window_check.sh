#!/usr/bin/env bash
# Runs the demo on the X display in DISPLAY (Xvfb from xvfb-run, or another server) and looks at
# its window from outside: where it stands, whether frames keep arriving, and how Escape ends
# it; with xrandr at hand also the display mode before, during and after the run. Prints one
# "name value" line per finding for the caller to check.
# Usage: window_check.sh DEMO_DIR [COMMAND...]   (the command defaults to ./demo, run in DEMO_DIR)
# The demo's own size and options go in the command; WINDOW_CHECK_WIDTH and _HEIGHT (1024 x 768
# by default) say how much of the screen the frame checks look at.
set -u
demo_dir=$1
shift
[ $# -gt 0 ] || set -- ./demo
cd "$demo_dir" || { echo "error no_demo_dir"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The current mode of the first connected output as WIDTHxHEIGHT@RATE (rate in Hz as xrandr
# prints it), or "none".
current_mode() {
  command -v xrandr > /dev/null 2>&1 || { echo none; return; }
  xrandr --current 2> /dev/null | awk '
    / connected/ { inside = !done; next }
    /^[^ ]/ { if (inside) done = 1; inside = 0; next }
    inside && /\*/ {
      size = $1; sub(/_.*/, "", size)
      for (i = 2; i <= NF; i++) if ($i ~ /\*/) { rate = $i; gsub(/[*+]/, "", rate) }
      print size "@" rate; found = 1; exit
    }
    END { if (!found) print "none" }'
}
echo "mode_before $(current_mode)"

env -u SDL_VIDEODRIVER -u DEMO_PLATFORM "$@" > "$work/demo.log" 2>&1 &
pid=$!

found=0
for _ in $(seq 1 300); do
  if xwininfo -name OpenGL > /dev/null 2>&1; then found=1; break; fi
  kill -0 $pid 2> /dev/null || break
  sleep 0.1
done
echo "window $found"
if [ $found -eq 0 ]; then
  kill $pid 2> /dev/null; wait $pid 2> /dev/null
  echo "error no_window; the program said: $(tail -c 400 "$work/demo.log" | tr '\n' ' ')"; exit 0
fi

# Found as soon as it exists; Wine maps it a moment later.
for _ in $(seq 1 30); do
  xwininfo -name OpenGL 2> /dev/null | grep -q 'Map State: IsViewable' && break
  sleep 0.1
done
info=$(xwininfo -name OpenGL)
field() { echo "$info" | sed -n "s/^ *$1: *//p" | head -1; }
echo "left $(field 'Absolute upper-left X')"
echo "top $(field 'Absolute upper-left Y')"
echo "width $(field 'Width')"
echo "height $(field 'Height')"
echo "border $(field 'Border width')"
echo "mapped $(field 'Map State')"
id=$(echo "$info" | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
echo "title $(xprop -id "$id" WM_NAME | sed -n 's/.*= "\(.*\)"/\1/p')"

# Frames: the screen is not black, and it changes while the lights move.
sleep 2
import -window root "$work/a.png" 2> /dev/null
sleep 1
import -window root "$work/b.png" 2> /dev/null
# The system's Python, which has the Debian package's PIL.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" - "$work/a.png" "$work/b.png" "${WINDOW_CHECK_WIDTH:-1024}" "${WINDOW_CHECK_HEIGHT:-768}" << 'PY'
import sys
from PIL import Image, ImageChops
w, h = int(sys.argv[3]), int(sys.argv[4])
a = Image.open(sys.argv[1]).convert("RGB").crop((0, 0, w, h))
b = Image.open(sys.argv[2]).convert("RGB").crop((0, 0, w, h))
lit = sum(1 for p in a.getdata() if max(p) > 16)
changed = ImageChops.difference(a, b).getbbox() is not None
print("lit_pixels", lit)
print("changed", 1 if changed else 0)
PY
echo "mode_during $(current_mode)"

# With WINDOW_CHECK_MODE_CHANGES=1, the mode changes a user can cause while the demo runs:
# Alt+Enter out of fullscreen and back in, the focus going to the root window and coming back
# with a click, and Alt+Enter into fullscreen once more, for the Escape below to close from
# there. Each step prints the mode it leaves the display in (waiting up to 5 s for a change).
# wait_mode_change FROM: the current mode once it differs from FROM, or FROM after 5 s.
wait_mode_change() {
  local mode
  for _ in $(seq 1 50); do
    mode=$(current_mode)
    [ "$mode" != "$1" ] && break
    sleep 0.1
  done
  echo "$mode"
}
if [ "${WINDOW_CHECK_MODE_CHANGES:-0}" = 1 ]; then
  root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  mode=$(current_mode)
  xdotool key alt+Return
  mode=$(wait_mode_change "$mode"); echo "mode_alt_enter $mode"
  xdotool key alt+Return
  mode=$(wait_mode_change "$mode"); echo "mode_alt_enter_again $mode"
  # The window first gets the focus itself, as a window manager would give it (a bare server
  # starts with the focus following the pointer, and Wine takes no focus change from that).
  xdotool windowfocus "$id"
  sleep 0.5
  xdotool windowfocus "$root"
  mode=$(wait_mode_change "$mode"); echo "mode_focus_lost $mode"
  # Windowed with a free cursor now: the focus back, and a click (which also activates a Wine
  # window) turns mouse look on; from there Alt+Enter goes to fullscreen.
  xdotool windowfocus "$id"
  sleep 0.3
  xdotool mousemove --window "$id" 200 200 click 1
  sleep 0.5
  xdotool key alt+Return
  mode=$(wait_mode_change "$mode"); echo "mode_fullscreen_again $mode"
fi

# With WINDOW_CHECK_DRAG=1, for a demo started fullscreen, a drag of the window that is released
# outside it: out of fullscreen with a free cursor (Alt+Enter, Escape), the window dragged to (500, 300), then pressed again
# and the pointer taken onto the bare screen at (100, 100), released there, and moved back over
# the window with no button held. Prints where the window stood at each step as "LEFT,TOP":
# drag_moved after the first drag, drag_released after the release outside, drag_after after
# the moves that follow it. The window holds the mouse while the button is down, so it follows
# the pointer out; after the release no move takes it anywhere.
if [ "${WINDOW_CHECK_DRAG:-0}" = 1 ]; then
  position() {
    local geometry
    geometry=$(xwininfo -id "$id")
    echo "$(echo "$geometry" | sed -n 's/^ *Absolute upper-left X: *//p'),$(echo "$geometry" | sed -n 's/^ *Absolute upper-left Y: *//p')"
  }
  xdotool windowfocus "$id"
  sleep 0.3
  xdotool key alt+Return
  sleep 0.5
  xdotool key Escape
  sleep 0.3
  xdotool mousemove 100 100 sleep 0.2 mousedown 1 sleep 0.2 mousemove 350 200 sleep 0.2 mousemove 600 400 sleep 0.3
  xdotool mouseup 1
  sleep 0.5
  echo "drag_moved $(position)"
  xdotool mousemove 600 400 sleep 0.2 mousedown 1 sleep 0.2 mousemove 100 100 sleep 0.3 mouseup 1
  sleep 0.5
  echo "drag_released $(position)"
  xdotool mousemove 700 500 sleep 0.2 mousemove 750 550 sleep 0.2 mousemove 800 600
  sleep 0.5
  echo "drag_after $(position)"
fi

# WINDOW_CHECK_ESCAPES=2 for a demo started in a window with mouse look: the first Escape frees
# the cursor, the second closes. WINDOW_CHECK_END=SIGNAL (INT, TERM) ends it by that signal
# instead.
if [ -n "${WINDOW_CHECK_END:-}" ]; then
  kill -s "$WINDOW_CHECK_END" $pid
else
  for _ in $(seq 1 "${WINDOW_CHECK_ESCAPES:-1}"); do
    xdotool key Escape
    sleep 0.3
  done
fi
status=timeout
for _ in $(seq 1 200); do
  if ! kill -0 $pid 2> /dev/null; then wait $pid; status=$?; break; fi
  sleep 0.1
done
[ "$status" = timeout ] && { kill $pid 2> /dev/null; wait $pid 2> /dev/null; }
echo "exit $status"
echo "mode_after $(current_mode)"
[ "$status" = 0 ] || sed 's/^/log /' "$work/demo.log" | tail -20
