#!/usr/bin/env bash
# Runs the demo on the X display given by xvfb-run and looks at its window from outside:
# where it stands, whether frames keep arriving, and how Escape ends it. Prints one
# "name value" line per finding for the test to check.
set -u
demo_dir=$1
cd "$demo_dir" || { echo "error no_demo_dir"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
env -u SDL_VIDEODRIVER -u DEMO_PLATFORM ./demo > "$work/demo.log" 2>&1 &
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
  echo "error no_window"; exit 0
fi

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
"$py" - "$work/a.png" "$work/b.png" << 'PY'
import sys
from PIL import Image, ImageChops
a = Image.open(sys.argv[1]).convert("RGB").crop((0, 0, 1024, 768))
b = Image.open(sys.argv[2]).convert("RGB").crop((0, 0, 1024, 768))
lit = sum(1 for p in a.getdata() if max(p) > 16)
changed = ImageChops.difference(a, b).getbbox() is not None
print("lit_pixels", lit)
print("changed", 1 if changed else 0)
PY

xdotool key Escape
status=timeout
for _ in $(seq 1 100); do
  if ! kill -0 $pid 2> /dev/null; then wait $pid; status=$?; break; fi
  sleep 0.1
done
[ "$status" = timeout ] && { kill $pid 2> /dev/null; wait $pid 2> /dev/null; }
echo "exit $status"
