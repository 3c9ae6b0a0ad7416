#!/usr/bin/env bash
# The Windows build under Wine on Xvfb. Cross-builds with scripts/build-windows.sh, then runs
# the Windows test programs, the demo's window check (window_check.sh with wine demo.exe, a drag
# released outside the window among its steps; also windowed at another size), demo.exe's
# command line, a DDS chain from imgconv.exe, capture.exe's frames against the Linux capture of
# the same frames, the missing-extension message through capture.exe, Ctrl+C to capture.exe,
# names outside the code page (convert, mipmaps, info, capture, the unpacked .zip), the unpacked
# demo.exe closed by Alt+F4 with its icon shown, and imgconv.exe's wildcards.
# Needs the Linux build in build/ (its capture and textures).
# Wine runs in a private prefix, build-win/wine, made once.
#
# Exit status: 0 every check passed, 1 a check failed, 77 Wine could not be installed here.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}

if [ "${1:-}" != --inside ]; then
  source scripts/packages.sh
  ensure_packages wine wine64 xvfb xauth xdotool x11-utils imagemagick python3-pil ||
    { echo "cannot install Wine and the X tools it is checked with"; exit 77; }
  start=$SECONDS
  scripts/build-windows.sh || exit 1
  echo "-- cross-build took $((SECONDS - start)) s"
  exec tests/stages/xvfb_run.sh "$0" --inside
fi

export WINEPREFIX=$root/build-win/wine WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
failed=0
check() {  # check WHAT CONDITION...: one line of the verdict
  local what=$1; shift
  if "$@"; then echo "-- ok: $what"; else echo "-- FAILED: $what"; failed=1; fi
}

# Linked statically: the programs import nothing but Windows' own DLLs.
system_dlls_only() {
  local exe dll ok=0
  for exe in build-win/bin/*.exe; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p'); do
      case ${dll,,} in
        kernel32.dll | user32.dll | gdi32.dll | opengl32.dll | glu32.dll | msvcrt.dll | advapi32.dll | shell32.dll) ;;
        *) echo "   $(basename "$exe") imports $dll"; ok=1 ;;
      esac
    done
  done
  return $ok
}
check "the programs need no DLL beyond Windows' own" system_dlls_only

start=$SECONDS
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i > /dev/null 2>&1
  wineserver -w
  echo "-- Wine prefix made in $((SECONDS - start)) s"
fi

echo "-- the Windows test programs"
# A program that fails gets one more run: Wine on an X server with no window manager has once
# died of an X error (BadWindow on unmapping) while another program took its windows down.
(cd build-win && ctest --output-on-failure -j "$jobs" --repeat until-pass:2) || failed=1

echo "-- demo.exe on the X display"
findings=$(WINDOW_CHECK_DRAG=1 bash tests/stages/window_check.sh build-win/bin wine demo.exe)
echo "$findings" | sed 's/^/   /'
value() { echo "$findings" | sed -n "s/^$1 //p" | head -1; }
check "a window titled \"OpenGL\"" [ "$(value title)" = OpenGL ]
check "at (0, 0), 1024 x 768" [ "$(value left),$(value top),$(value width),$(value height)" = 0,0,1024,768 ]
check "mapped" [ "$(value mapped)" = IsViewable ]
check "frames keep arriving" [ "$(value changed)" = 1 ]
lit=$(value lit_pixels)
check "the frames are drawn" [ "${lit:-0}" -gt 100000 ]
check "a drag follows the pointer out of the window" [ "$(value drag_moved)/$(value drag_released)" = 500,300/0,0 ]
check "after a release outside the window it stays" [ "$(value drag_after)" = "$(value drag_released)" ]
check "Escape ends it with status 0" [ "$(value exit)" = 0 ]

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- demo.exe started in a window of its own size"
findings=$(WINDOW_CHECK_ESCAPES=2 WINDOW_CHECK_WIDTH=640 WINDOW_CHECK_HEIGHT=480 \
  bash tests/stages/window_check.sh build-win/bin wine demo.exe --windowed --size 640x480 --vsync on)
echo "$findings" | sed 's/^/   /'
check "a 640 x 480 window" [ "$(value width),$(value height)" = 640,480 ]
lit=$(value lit_pixels)
check "its frames are drawn" [ "${lit:-0}" -gt 10000 ]
check "two Escapes (the cursor, then the window) end it with status 0" [ "$(value exit)" = 0 ]

echo "-- demo.exe's command line"
demo_exe() { (cd build-win/bin && timeout 60 wine demo.exe "$@") > "$work/demo.out" 2> "$work/demo.err"; }
demo_help() { demo_exe --help && grep -q -- "--vsync on|off" "$work/demo.out"; }
demo_refuses() {
  demo_exe "$@"
  local status=$?
  [ $status -eq 2 ] && grep -q "^demo: " "$work/demo.err" && [ ! -s "$work/demo.out" ]
}
check "demo.exe --help lists the options, status 0" demo_help
check "demo.exe --bogus and --size 12 are refused with status 2" eval 'demo_refuses --bogus && demo_refuses --size 12'

echo "-- imgconv.exe writes DDS chains that the Linux build reads"
imgconv_dds() {
  (cd build-win/bin && wine imgconv.exe convert --dxt5 --mipmaps ../Textures/Corona2.png "Z:$work/corona.dds") > /dev/null 2>&1 &&
    build/bin/imgconv info "$work/corona.dds" | grep -q '"description": "DXT5, 8 levels"'
}
check "Corona2.png as DXT5 with 8 levels" imgconv_dds
echo "-- capture.exe against the Linux capture of the same frames"
mkdir -p "$work/linux" "$work/windows"
(cd build/bin && ./capture --frames 301 --shots 1,101,301 --out "$work/linux" > "$work/linux.log" 2>&1) ||
  { echo "   the Linux capture failed"; tail "$work/linux.log"; failed=1; }
(cd build-win/bin && wine capture.exe --frames 301 --shots 1,101,301 --out "$work/windows" > "$work/windows.log" 2>&1) ||
  { echo "   capture.exe failed"; tail "$work/windows.log"; failed=1; }
check "frames 1, 101 and 301: at least 99.9 % of pixels within 3/255" \
  /usr/bin/python3 tests/stages/compare_frames.py "$work/linux" "$work/windows" 3 99.9 1 101 301

echo "-- the missing-extension message through capture.exe"
(cd build-win/bin && wine capture.exe --frames 5 --shots none --hide-extension GL_ARB_texture_env_dot3) 2>&1 |
  tr -d '\r' > "$work/missing.log"
expected='message box "Missing extensions":
The following required OpenGL extensions isn'"'"'t supported by the graphic card and driver you'"'"'re using:

GL_ARB_texture_env_dot3

This application will now exit.
frames: 0'
check "the message box names GL_ARB_texture_env_dot3 alone, and no frame is drawn" \
  grep -qzF "$expected" "$work/missing.log"
[ $failed -eq 0 ] || sed 's/^/   /' "$work/missing.log"

echo "-- Ctrl+C to capture.exe while it writes a frame every turn"
# Wine hands a SIGINT to a console program as Ctrl+C. The frame under way is finished, the
# window closes, and the status is 130; every frame file is whole.
mkdir -p "$work/interrupted"
(cd build-win/bin && exec wine capture.exe --frames 2000 --shots "$(seq -s, 1 2000)" --out "$work/interrupted") \
  > "$work/interrupted.log" 2>&1 &
wine_pid=$!
for _ in $(seq 1 300); do
  [ "$(find "$work/interrupted" -name '*.png' | wc -l)" -ge 3 ] && break
  sleep 0.1
done
# The Windows process (not the wine loader, which has gone); zombies of earlier runs aside.
capture_exe() { ps -eo pid=,stat=,comm= | awk '$2 !~ /^Z/ && $3 == "capture.exe" { p = $1 } END { print p }'; }
kill -INT "$(capture_exe)" 2> /dev/null
interrupt_start=$(date +%s%N)
interrupt_status=timeout
for _ in $(seq 1 100); do
  if ! kill -0 $wine_pid 2> /dev/null; then wait $wine_pid; interrupt_status=$?; break; fi
  sleep 0.05
done
interrupt_ms=$((($(date +%s%N) - interrupt_start) / 1000000))
[ "$interrupt_status" = timeout ] && { kill -9 "$(capture_exe)"; wait $wine_pid; }
whole_frames() {
  local f
  for f in "$work/interrupted"/*; do
    [ "$(tail -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 49454e44ae426082 ] || { echo "   cut short: $f"; return 1; }
  done
}
check "Ctrl+C ends capture.exe with status 130 (got $interrupt_status after $interrupt_ms ms)" \
  [ "$interrupt_status" = 130 -a "$interrupt_ms" -lt 2000 ]
check "and leaves only whole frames" whole_frames

echo "-- names outside the code page: été, 日本 and Привет under code page 1252"
# Wine takes its ANSI code page from the locale: C.UTF-8 gives 1252, which has é but neither
# 日本 nor Привет. The programs take their arguments as UTF-16 and open files by UTF-16 names.
(cd build-win && cpack -G ZIP > "$work/cpack-zip.log" 2>&1) || { echo "   cpack made no .zip"; tail "$work/cpack-zip.log"; }
zip=$(ls -t build-win/packages/dot3demo-*-win64.zip 2> /dev/null | head -1)
unicode_ok=0
for folder in été 日本 Привет; do
  dir=$work/$folder
  mkdir -p "$dir/mips" "$dir/frames"
  cp build-win/Textures/Corona2.png "$dir/rgb $folder.png"
  [ -n "$zip" ] && (cd "$dir" && cmake -E tar xf "$root/$zip")
  unpacked=$(ls -d "$dir"/dot3demo-*-win64 2> /dev/null | head -1)
  (
    export LC_ALL=C.UTF-8
    cd "$work"
    wine "$root/build-win/bin/imgconv.exe" convert "Z:$dir/rgb $folder.png" "Z:$dir/out $folder.bmp" &&
      wine "$root/build-win/bin/imgconv.exe" mipmaps "Z:$dir/rgb $folder.png" -o "Z:$dir/mips" &&
      wine "$root/build-win/bin/imgconv.exe" info "Z:$dir/out $folder.bmp" > "$dir/info.json" &&
      wine "$root/build-win/bin/capture.exe" --frames 2 --shots 2 --out "Z:$dir/frames" &&
      [ -n "$unpacked" ] &&
      wine "$unpacked/bin/dot3demo-capture.exe" --frames 1 --shots 1 --out "Z:$dir"
  ) > "$dir/log" 2>&1
  status=$?
  checks() {
    [ $status -eq 0 ] || { echo "   status $status"; return 1; }
    build/bin/imgconv info "$dir/out $folder.bmp" | grep -q '"result": 0' || { echo "   no BMP"; return 1; }
    [ -f "$dir/mips/rgb ${folder}_7.png" ] || { echo "   no level 7"; return 1; }
    # The JSON is UTF-8 and names the file as it was given.
    python3 -c 'import json, sys; d = json.loads(open(sys.argv[1], encoding="utf-8").read()); sys.exit(d["file"] != sys.argv[2])' \
      "$dir/info.json" "Z:$dir/out $folder.bmp" || { echo "   info: $(cat "$dir/info.json")"; return 1; }
    [ -f "$dir/frames/frame_0002.png" ] || { echo "   no frame from --out"; return 1; }
    [ -f "$dir/frame_0001.png" ] && ! grep -q "cannot find texture\|cannot read texture" "$dir/log" ||
      { echo "   the unpacked capture.exe"; return 1; }
  }
  if ! checks; then unicode_ok=1; sed 's/^/     /' "$dir/log" | tail -8; fi
done
check "convert, mipmaps, info, capture --out and the unpacked .zip's capture.exe under all three" [ $unicode_ok -eq 0 ]

echo "-- the unpacked demo.exe under 日本, closed by Alt+F4"
# Started from another folder: it finds the textures beside its bin folder, and Alt+F4 (the
# system's close) ends it as its window's close does, with status 0.
unpacked=$(ls -d "$work/日本"/dot3demo-*-win64 2> /dev/null | head -1)
(cd "$work" && LC_ALL=C.UTF-8 exec wine "$unpacked/bin/dot3demo.exe" --windowed --size 320x240) \
  > "$work/altf4.out" 2> "$work/altf4.err" &
demo_pid=$!
window=
for _ in $(seq 1 200); do
  window=$(xdotool search --onlyvisible --name '^OpenGL$' 2> /dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.1
done
icon_sizes=none
if [ -n "$window" ]; then
  sleep 1
  # Wine hands the window class's icon to X as _NET_WM_ICON.
  icon_sizes=$(xprop -id "$window" _NET_WM_ICON 2> /dev/null | sed -n 's/.*Icon (\([0-9]*\) x [0-9]*):.*/\1/p' | sort -n | tr '\n' ' ')
  xdotool windowfocus --sync "$window" 2> /dev/null
  xdotool key --window "$window" alt+F4
fi
altf4_status=timeout
for _ in $(seq 1 100); do
  if ! kill -0 $demo_pid 2> /dev/null; then wait $demo_pid; altf4_status=$?; break; fi
  sleep 0.1
done
[ "$altf4_status" = timeout ] && { kill $demo_pid 2> /dev/null; wineserver -k 2> /dev/null; }
check "its window showed" [ -n "$window" ]
check "with the programs' icon, large and small (_NET_WM_ICON sizes: $icon_sizes)" eval '[ "$icon_sizes" = "16 32 " ]'
check "Alt+F4 ended it with status 0 (got $altf4_status)" [ "$altf4_status" = 0 ]
check "with every texture found" eval '! grep -q "cannot find texture\|cannot read texture" "$work/altf4.err"'

echo "-- imgconv.exe expands wildcards"
mkdir -p "$work/wild"
cp build-win/Textures/Corona2.png "$work/wild/b.png"
cp build-win/Textures/Font.png "$work/wild/a.png"
cp build-win/Textures/Corona2.png "$work/wild/c.bmp.txt"
(cd "$work/wild" && wine "$root/build-win/bin/imgconv.exe" info '*.png' '?.png' 'none*.png') \
  > "$work/wild.out" 2> "$work/wild.err"
files=$(sed -n 's/.*"file": "\([^"]*\)".*/\1/p' "$work/wild.out" | tr '\n' ' ')
check "*.png and ?.png give a.png and b.png in order; none*.png stays a name that cannot open (got: $files)" \
  [ "$files" = "a.png b.png a.png b.png none*.png " ]
(export LC_ALL=C.UTF-8; cd "$work" && wine "$root/build-win/bin/imgconv.exe" info "Z:$work/日本/rgb*.png") > "$work/wild.out" 2>&1
files=$(sed -n 's/.*"file": "\([^"]*\)".*/\1/p' "$work/wild.out")
check "a pattern under 日本 keeps its folder (got: $files)" [ "$files" = "Z:$work/日本/rgb 日本.png" ]

wineserver -k 2> /dev/null
echo "-- Wine checks took $((SECONDS - start)) s"
exit $failed
