#!/usr/bin/env bash
# Runs a command on a private Xvfb screen of 1024 x 768 x 24 and answers with its status. The
# server chooses a free display number itself (-displayfd), so several of these can start at
# the same moment, which xvfb-run -a cannot promise: two of them may pick the same number.
# Usage: xvfb_run.sh COMMAND [ARGS...]; XVFB_ARGS adds server arguments (e.g. "-extension GLX").
# -noreset: a bare server resets when its last client leaves, and a reset drops every connection
# still being set up, so a program starting just as a probe (xwininfo, xrandr) hangs up finds no
# display at all. A desktop session never gets there: its own clients hold the server.
set -u
work=$(mktemp -d)
mkfifo "$work/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset ${XVFB_ARGS:-} 3> "$work/display" > "$work/xvfb.log" 2>&1 &
server=$!
trap 'kill $server 2> /dev/null; wait $server 2> /dev/null; rm -rf "$work"' EXIT
display=$(timeout 30 head -n 1 "$work/display")
if [ -z "$display" ]; then
  echo "xvfb_run.sh: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
DISPLAY=:$display "$@"
