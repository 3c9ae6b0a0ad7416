#!/usr/bin/env bash
# Display-mode switching against a real X server: Xorg with the dummy video driver and a private
# configuration whose mode lines give the RandR modes 1280x1024 at 60 Hz (the start mode),
# 1024x768 at 60 and 85 Hz and 800x600 at 60 Hz. Runs the demo on it through window_check.sh and
# checks that the display was at 1280x1024 at 60 Hz before, switched to 1024x768 at 85 Hz while
# the demo ran with its window at (0, 0) 1024 x 768 showing frames, that Alt+Enter and focus
# loss leave and re-enter that mode, and that Escape (from fullscreen) ended the demo with
# status 0 and gave 1280x1024 at 60 Hz back; for the Linux demo (no COMMAND given) also that
# SIGTERM in fullscreen ends it with status 143 and gives the mode back; and that --size 1000x700
# (no mode) is refused with the modes listed.
#
# Usage: mode_switch_check.sh WORK_DIR DEMO_DIR [COMMAND...]
#   WORK_DIR holds the server's configuration and log; COMMAND (default ./demo) runs in DEMO_DIR.
# Exit status: 0 all checks passed, 1 a check failed, 77 Xorg could not start (nothing checked).
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$1
demo_dir=$2
shift 2
mkdir -p "$work"
work=$(cd "$work" && pwd)
log=$work/xorg.log

xorg=$(command -v Xorg || true)
[ -n "$xorg" ] || { echo "Xorg is not installed (xserver-xorg-core)"; exit 77; }
[ -f /usr/lib/xorg/modules/drivers/dummy_drv.so ] || { echo "the dummy video driver is not installed (xserver-xorg-video-dummy)"; exit 77; }

# The dummy driver also offers every standard mode that fits the monitor's ranges, so the sync
# ranges hold just the four modes below (the server allows 1 % either side): what is left over
# are the standard timings identical to two of them. 1280x1024_60 comes first: the start mode.
# 800x600 has the GTF timing, as its standard one shares its line rate with 85 Hz text modes.
cat > "$work/xorg.conf" << 'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection

Section "Monitor"
  Identifier "Monitor0"
  HorizSync 37.2-37.4, 48.3-48.4, 63.9-64.0, 68.6-68.7
  VertRefresh 59.9-60.1, 84.9-85.1
  Modeline "1280x1024_60" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "1024x768_60" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "1024x768_85" 94.50 1024 1072 1168 1376 768 769 772 808 +hsync +vsync
  Modeline "800x600_60" 38.22 800 832 912 1024 600 601 604 622 -hsync +vsync
EndSection

Section "Device"
  Identifier "Card0"
  Driver "dummy"
  VideoRam 32768
EndSection

Section "Screen"
  Identifier "Screen0"
  Device "Card0"
  Monitor "Monitor0"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 1280 1024
    Modes "1280x1024_60" "1024x768_85" "1024x768_60" "800x600_60"
  EndSubSection
EndSection
EOF

# The server picks a free display number and writes it to the file once it accepts clients.
# No input devices are opened (the keyboard comes through XTEST) and no console is taken over.
rm -f "$work/display"
"$xorg" -config "$work/xorg.conf" -noreset -nolisten tcp -sharevts -novtswitch \
  -logfile "$log" -displayfd 3 3> "$work/display" > "$work/xorg.out" 2>&1 &
xpid=$!
trap 'kill $xpid 2> /dev/null; wait $xpid 2> /dev/null' EXIT
for _ in $(seq 1 150); do
  [ -s "$work/display" ] && break
  kill -0 $xpid 2> /dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xorg did not start; the end of its log ($log):"
  tail -15 "$log" 2> /dev/null || tail -15 "$work/xorg.out"
  exit 77
fi
export DISPLAY=:$(head -1 "$work/display")
echo "Xorg with the dummy driver on $DISPLAY; its modes:"
xrandr --current | sed -n '2,/^[^ ]/p' | sed '$d' | sed 's/^/  /'

findings=$(WINDOW_CHECK_MODE_CHANGES=1 bash "$here/window_check.sh" "$demo_dir" "$@")
echo "$findings" | sed 's/^/  /'
value() { echo "$findings" | sed -n "s/^$1 //p" | head -1; }

failed=0
# expect NAME WANT: the finding NAME must be WANT.
expect() {
  local got
  got=$(value "$1")
  if [ "$got" != "$2" ]; then echo "FAIL: $1 is '$got', expected '$2'"; failed=1; fi
}
# mode_is NAME WIDTHxHEIGHT RATE: the mode finding NAME has that size and, rounded, that rate.
mode_is() {
  local got size rate
  got=$(value "$1")
  size=${got%@*}
  rate=$(printf '%.0f' "${got#*@}" 2> /dev/null || echo none)
  if [ "$size" != "$2" ] || [ "$rate" != "$3" ]; then
    echo "FAIL: $1 is '$got', expected $2 at $3 Hz"; failed=1
  fi
}
mode_is mode_before 1280x1024 60
expect window 1
expect left 0
expect top 0
expect width 1024
expect height 768
expect title OpenGL
expect changed 1
lit=$(value lit_pixels)
[ "${lit:-0}" -gt 1000 ] || { echo "FAIL: the window shows no frame (lit pixels: ${lit:-none})"; failed=1; }
mode_is mode_during 1024x768 85
# Alt+Enter gives the desktop its mode back, Alt+Enter again switches once more; losing the
# focus in fullscreen gives the desktop mode back too, and after a click Alt+Enter switches again.
mode_is mode_alt_enter 1280x1024 60
mode_is mode_alt_enter_again 1024x768 85
mode_is mode_focus_lost 1280x1024 60
mode_is mode_fullscreen_again 1024x768 85
expect exit 0
mode_is mode_after 1280x1024 60

# The Linux demo once more, ended from outside by SIGTERM in fullscreen: its close still gives
# the desktop its mode back. (Wine ends a Windows program on SIGTERM by itself.)
if [ $# -eq 0 ]; then
  findings=$(WINDOW_CHECK_END=TERM bash "$here/window_check.sh" "$demo_dir")
  echo "  ended by SIGTERM:"
  echo "$findings" | grep -E '^(mode_during|exit|mode_after) ' | sed 's/^/  /'
  mode_is mode_during 1024x768 85
  expect exit 143
  mode_is mode_after 1280x1024 60
fi

# A fullscreen size that is no mode would leave the desktop showing beside the picture: it is
# refused with status 2, the modes listed, and the display is left as it was.
command=("$@")
[ $# -eq 0 ] && command=(./demo)
# On the display itself, not the offscreen driver the tests run the demo on elsewhere.
refusal=$(cd "$demo_dir" && env -u SDL_VIDEODRIVER -u DEMO_PLATFORM timeout 60 "${command[@]}" --size 1000x700 2>&1 > /dev/null)
refusal_status=$?
echo "  --size 1000x700: status $refusal_status, $(echo "$refusal" | tr -d '\r' | head -1)"
[ $refusal_status -eq 2 ] && echo "$refusal" | grep -q "its modes are 1280x1024, 1024x768, 800x600" ||
  { echo "FAIL: --size 1000x700 was not refused with the display's modes listed"; failed=1; }
mode_now=$(xrandr --current | sed -n 's/.*current \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
[ "$mode_now" = 1280x1024 ] || { echo "FAIL: after the refusal the display is at $mode_now"; failed=1; }
exit $failed
