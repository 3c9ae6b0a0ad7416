#!/usr/bin/env bash
# The demo as a native Wayland client. Starts sway on its headless backend (one 1024 x 768
# output, a seat, no input devices; no Xwayland, so nothing can fall back to X), runs build/bin's
# demo with SDL's wayland driver and looks at it through the compositor: its window is an
# xdg-shell one titled "OpenGL" over the whole output, grim's screenshots show the room drawn and
# moving, a key typed on wtype's virtual keyboard leaves it fullscreen, Alt+Enter gives a window
# and fullscreen back, and Escape ends it with status 0. The last
# screenshot is kept as build/wayland/demo.png.
# sway refuses to run as root: as root it runs as nobody, and the demo connects to its socket.
#
# Exit status: 0 every check passed, 1 a check failed, 77 the compositor could not start here.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"

source scripts/packages.sh
ensure_packages sway grim wtype python3-pil || { echo "-- SKIPPED: sway, grim and wtype could not be installed"; exit 77; }
[ -x build/bin/demo ] || { echo "-- FAILED: no build/bin/demo (build first)"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
runtime=$work/runtime
mkdir -m 700 "$runtime"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$runtime"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
printf 'output HEADLESS-1 resolution 1024x768\n' > "$work/sway.conf"
chmod 644 "$work/sway.conf"

sway_pid= demo_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2> /dev/null
  [ -n "$sway_pid" ] && kill "$sway_pid" 2> /dev/null
  wait 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The renderer that needs no GPU; the headless backend has no input devices of its own.
env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" HOME="$runtime" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as[@]}" sway -c "$work/sway.conf" > "$work/sway.log" 2>&1 &
sway_pid=$!
socket= ipc=
for _ in $(seq 1 100); do
  socket=$(cd "$runtime" && ls wayland-? 2> /dev/null | head -1)
  ipc=$(ls "$runtime"/sway-ipc.*.sock 2> /dev/null | head -1)
  [ -n "$socket" ] && [ -n "$ipc" ] && break
  kill -0 "$sway_pid" 2> /dev/null || break
  sleep 0.1
done
if [ -z "$socket" ] || [ -z "$ipc" ]; then
  echo "-- SKIPPED: sway could not start its headless compositor on this machine:"
  tail -5 "$work/sway.log" | sed 's/^/   /'
  exit 77
fi
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket
unset DISPLAY

failed=0
check() {  # check WHAT CONDITION...: one line of the verdict
  local what=$1; shift
  if "$@"; then echo "-- ok: $what"; else echo "-- FAILED: $what"; failed=1; fi
}

(cd build/bin && exec env -u DEMO_PLATFORM SDL_VIDEODRIVER=wayland ./demo) > "$work/demo.log" 2>&1 &
demo_pid=$!

# The demo's window as sway knows it: "name shell width height fullscreen", or nothing.
window() {
  swaymsg -s "$ipc" -t get_tree 2> /dev/null | /usr/bin/python3 -c '
import json, sys
def walk(n):
    if n.get("pid"):
        r = n["rect"]
        print(n.get("name"), n.get("shell"), r["width"], r["height"], n.get("fullscreen_mode"))
        return True
    return any(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
walk(json.load(sys.stdin))'
}
found=
for _ in $(seq 1 150); do
  found=$(window)
  [ -n "$found" ] && break
  kill -0 "$demo_pid" 2> /dev/null || break
  sleep 0.1
done
echo "   the window: ${found:-none}"
if [ -z "$found" ]; then
  echo "-- FAILED: the demo opened no window on sway; it said:"
  sed 's/^/   /' "$work/demo.log"
  exit 1
fi
read -r name shell width height fullscreen <<< "$found"
check "a window titled \"OpenGL\" of the xdg-shell, a native Wayland client" [ "$name,$shell" = OpenGL,xdg_shell ]
check "fullscreen over the 1024 x 768 output" [ "$width,$height,$fullscreen" = 1024,768,1 ]

# Frames through the compositor: the room is drawn and the lights move.
sleep 2
grim "$work/a.png"
sleep 1
grim "$work/b.png"
mkdir -p build/wayland
cp "$work/b.png" build/wayland/demo.png 2> /dev/null
frames=$(/usr/bin/python3 - "$work/a.png" "$work/b.png" << 'PY'
import sys
from PIL import Image, ImageChops
a = Image.open(sys.argv[1]).convert("RGB")
b = Image.open(sys.argv[2]).convert("RGB")
lit = sum(1 for p in b.getdata() if max(p) > 24)
changed = ImageChops.difference(a, b).getbbox() is not None
print(lit, int(changed))
PY
)
read -r lit changed <<< "${frames:-0 0}"
echo "   lit pixels $lit of 786432"
check "the screenshot shows the room drawn, not black" [ "$lit" -gt 100000 ]
check "frames keep arriving" [ "$changed" = 1 ]

# A virtual keyboard joins the seat when wtype starts and leaves it when wtype ends; its first
# key can reach the demo before the demo has taken up the new keyboard, so wtype waits a moment
# first. The keyboard coming and going is no focus change of the window's: after a key the
# window is still fullscreen. Alt+Enter gives a window and, again, fullscreen back (tried a few
# times, for a key that went before the keyboard was taken up).
fullscreen_state() {  # the fifth field of window: 1 fullscreen, 0 not
  local w
  w=$(window)
  echo "${w##* }"
}
wtype -s 300 -k a 2> /dev/null
sleep 1
after_key=$(window)
echo "   after a key: ${after_key:-none}"
check "a key from a keyboard that joins and leaves the seat leaves the window fullscreen over the output" \
  [ "$(cut -d' ' -f3- <<< "$after_key")" = "1024 768 1" ]
# alt_enter WANT: Alt+Enter until the window's fullscreen state is WANT a second after wtype ended.
alt_enter() {
  local want=$1
  for _ in $(seq 1 5); do
    wtype -s 300 -M alt -k Return -m alt 2> /dev/null
    sleep 1
    [ "$(fullscreen_state)" = "$want" ] && return 0
  done
  return 1
}
check "Alt+Enter leaves fullscreen for a window" alt_enter 0
echo "   windowed: $(window)"
check "Alt+Enter again goes back to fullscreen over the output" alt_enter 1
after_return=$(window)
echo "   fullscreen again: ${after_return:-none}"
check "  at 1024 x 768" [ "$(cut -d' ' -f3- <<< "$after_return")" = "1024 768 1" ]

for _ in $(seq 1 10); do
  wtype -s 300 -k Escape 2> /dev/null
  for _ in $(seq 1 10); do
    kill -0 "$demo_pid" 2> /dev/null || break 2
    sleep 0.1
  done
done
if kill -0 "$demo_pid" 2> /dev/null; then
  echo "-- FAILED: Escape did not end the demo"
  failed=1
else
  wait "$demo_pid"
  status=$?
  demo_pid=
  check "Escape ends it with status 0" [ $status -eq 0 ]
fi
[ $failed -eq 0 ] || sed 's/^/   /' "$work/demo.log"
exit $failed
