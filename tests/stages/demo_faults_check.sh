#!/usr/bin/env bash
# The demo and capture against faults from outside, run as a user meets them. Prints one line
# of findings per run for the caller to check:
#   signals BIN_DIR         on an Xvfb of its own: SIGINT and SIGTERM to a running demo and to
#                           a running capture writing a frame every turn:
#                           "NAME_SIG status S seconds T" (capture adds "files N partial P")
#   lost-display BIN_DIR N  N rounds, each on an Xvfb of its own that is killed under the demo
#                           at a different moment: "round K status S seconds T message 0|1"
#   boxes BIN_DIR           the message boxes on X servers that lack things, each its own Xvfb,
#                           and one ended by SIGINT: "CASE title 0|1 status S text 0|1"
# T is the time from the signal or the server's death to the program's end (given up after
# 10 s: status "timeout").
set -u
here=$(cd "$(dirname "$0")" && pwd)
xvfb_run=$here/xvfb_run.sh
[ -x "$xvfb_run" ] || xvfb_run=$here/../xvfb_run.sh
mode=$1
bin=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

# finish PID: waits up to 10 s for PID to end; sets status to its exit status, or "timeout"
# (and kills it).
finish() {
  local pid=$1 i
  for i in $(seq 1 500); do
    if ! kill -0 "$pid" 2> /dev/null; then
      wait "$pid"
      status=$?
      return
    fi
    sleep 0.02
  done
  kill -9 "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  status=timeout
}

# wait_window NAME PID: up to 15 s for a window of that name, while PID lives.
wait_window() {
  local i
  for i in $(seq 1 150); do
    xwininfo -name "$1" > /dev/null 2>&1 && return 0
    kill -0 "$2" 2> /dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A complete PNG ends with its IEND chunk.
complete_png() { [ "$(tail -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 49454e44ae426082 ]; }

signals() {
  local sig pid start status files partial f
  for sig in INT TERM; do
    (cd "$bin" && exec env -u SDL_VIDEODRIVER -u DEMO_PLATFORM ./demo) > "$work/demo_$sig.log" 2>&1 &
    pid=$!
    if ! wait_window OpenGL $pid; then
      echo "demo_$sig status no_window seconds 0"
      finish $pid
      continue
    fi
    sleep 0.5
    start=$(now)
    kill -s "$sig" $pid
    finish $pid
    echo "demo_$sig status $status seconds $(seconds_since "$start")"
  done
  for sig in INT TERM; do
    mkdir -p "$work/frames_$sig"
    (cd "$bin" && exec env SDL_VIDEODRIVER=offscreen ./capture --frames 2000 --shots "$(seq -s, 1 2000)" \
      --out "$work/frames_$sig") > "$work/capture_$sig.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
      [ "$(find "$work/frames_$sig" -name '*.png' | wc -l)" -ge 3 ] && break
      sleep 0.05
    done
    start=$(now)
    kill -s "$sig" $pid
    finish $pid
    files=0
    partial=0
    for f in "$work/frames_$sig"/*; do
      [ -e "$f" ] || continue
      files=$((files + 1))
      complete_png "$f" || partial=$((partial + 1))
    done
    echo "capture_$sig status $status seconds $(seconds_since "$start") files $files partial $partial"
  done
}

lost_display() {
  local rounds=$1 k server display pid start status delay
  for k in $(seq 1 "$rounds"); do
    rm -f "$work/display"
    mkfifo "$work/display"
    # -noreset, as in xvfb_run.sh: the probes for the window must not reset the server under
    # the demo as it connects.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
    server=$!
    display=$(timeout 30 head -n 1 "$work/display")
    (cd "$bin" && exec env -u SDL_VIDEODRIVER -u DEMO_PLATFORM DISPLAY=":$display" ./demo) > "$work/lost.log" 2>&1 &
    pid=$!
    if ! DISPLAY=":$display" wait_window OpenGL $pid; then
      echo "round $k status no_window seconds 0 message 0"
      kill $server; wait $server 2> /dev/null; finish $pid
      echo "log round $k: display :$display; $(tail -c 400 "$work/lost.log" | tr '\n' ' ')"
      continue
    fi
    # From the first frames to a second in, so the server goes in the swap and between swaps.
    delay=$(awk -v k="$k" 'BEGIN { printf "%.2f", (k * 0.37) % 1.1 }')
    sleep "$delay"
    start=$(now)
    kill -9 $server
    finish $pid
    wait $server 2> /dev/null || true
    echo "round $k status $status seconds $(seconds_since "$start") message" \
      "$(grep -qi 'display was lost' "$work/lost.log" && echo 1 || echo 0)"
    [ "$status" = 1 ] || echo "log round $k: $(tail -c 400 "$work/lost.log" | tr '\n' ' ')"
  done
}

# box CASE TITLE TEXT [ENV...]: the demo on its own Xvfb (XVFB_ARGS as set by the caller) shows
# a window titled TITLE; Return on it (or the signal BOX_END) ends the demo; stderr has TEXT.
box() {
  local name=$1 title=$2 text=$3
  shift 3
  cat > "$work/box.sh" << 'INNER'
#!/usr/bin/env bash
title=$1 bin=$2 log=$3
shift 3
(cd "$bin" && exec env -u SDL_VIDEODRIVER -u DEMO_PLATFORM "$@" ./demo) > "$log" 2>&1 &
pid=$!
found=0
for _ in $(seq 1 150); do
  id=$(xwininfo -root -tree | grep -F "\"$title\"" | awk '{ print $1 }' | head -1)
  [ -n "$id" ] && { found=1; break; }
  kill -0 $pid 2> /dev/null || break
  sleep 0.1
done
if [ $found = 1 ] && [ -n "${BOX_END:-}" ]; then
  kill -s "$BOX_END" $pid
elif [ $found = 1 ]; then
  xdotool windowfocus "$id"
  sleep 0.2
  xdotool key Return
fi
status=timeout
for _ in $(seq 1 250); do
  if ! kill -0 $pid 2> /dev/null; then wait $pid; status=$?; break; fi
  sleep 0.02
done
[ $status = timeout ] && kill -9 $pid 2> /dev/null
echo "title $found status $status"
INNER
  local result
  result=$("$xvfb_run" bash "$work/box.sh" "$title" "$bin" "$work/box.log" "$@")
  echo "$name $result text $(grep -qF "$text" "$work/box.log" && echo 1 || echo 0)"
  # What the demo said, for a run that went wrong.
  case $result in "title 1 status "[01]*) ;; *) echo "log $name: $(tail -c 400 "$work/box.log" | tr '\n' ' ')" ;; esac
}

boxes() {
  local missing="The following required OpenGL extensions isn't supported"
  # Mesa hides the extension from the demo's context.
  XVFB_ARGS= box missing_extension "Missing extensions" "$missing" MESA_EXTENSION_OVERRIDE=-GL_EXT_texture3D
  # Only the fonts built into the server: what Xvfb and Xwayland have without the font packages.
  XVFB_ARGS="-fp built-ins" box missing_extension_builtin_fonts "Missing extensions" "$missing" \
    MESA_EXTENSION_OVERRIDE=-GL_EXT_texture3D
  XVFB_ARGS="-extension GLX" box no_glx "OpenGL unavailable" "offer no OpenGL pixel format"
  # Ctrl+C while the box is up: the box goes, and the program ends as interrupted.
  XVFB_ARGS="-fp built-ins" BOX_END=INT box interrupted_box "Missing extensions" "$missing" \
    MESA_EXTENSION_OVERRIDE=-GL_EXT_texture3D
}

case $mode in
  signals)
    if [ "${3:-}" = --inside ]; then signals; else "$xvfb_run" "$0" signals "$bin" --inside; fi ;;
  lost-display) lost_display "${3:-10}" ;;
  boxes) boxes ;;
  *) echo "usage: $0 signals|lost-display|boxes BIN_DIR [ROUNDS]" >&2; exit 2 ;;
esac
