#!/usr/bin/env bash
# Sets up and builds everything, then runs the whole test suite: the unit and GL tests, the
# image library built and used by outside projects (installed, through pkg-config, as a
# sub-project, fetched; static and shared), the Windows build (cross-built with mingw-w64, run
# under Wine), the Debian packages and the Windows .zip (made, checked, unpacked and run), the
# display-mode switching of both builds on a real X server (Xorg's dummy driver), the demo as a
# Wayland client of a headless compositor, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the image library on many threads under ThreadSanitizer, and a
# short run of every fuzz target over its saved corpus.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/bootstrap.sh
ensure_packages "${demo_packages[@]}" "${test_packages[@]}"
export SDL_VIDEODRIVER=offscreen

echo "== build (at ${SECONDS}s)"
build_tree build -DDEMO_TESTS=ON -DDEMO_BENCH=ON
echo "== tests (at ${SECONDS}s)"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== the image library in outside projects (at ${SECONDS}s)"
JOBS=$jobs tests/stages/consumer/run.sh

# stage PASSED SKIPPED FAILED COMMAND...: runs a stage script and says how it went; its status,
# in stage_status, is 0 when it passed and 77 when what it needs cannot be had on this machine
# (then it is skipped); anything else ends the run.
stage() {
  local passed=$1 skipped=$2 failed=$3
  shift 3
  stage_status=0
  "$@" || stage_status=$?
  case $stage_status in
    0) echo "-- $passed" ;;
    77) echo "-- SKIPPED: $skipped" ;;
    *) echo "-- $failed FAILED"; exit 1 ;;
  esac
}

echo "== the Windows build under Wine (at ${SECONDS}s)"
stage "the Windows programs passed under Wine" \
  "Wine could not be installed on this machine, so the Windows build went untested" \
  "Windows stage" tests/stages/run_wine_stage.sh
wine_status=$stage_status

echo "== the Debian packages and the Windows .zip (at ${SECONDS}s)"
stage "the package and the .zip hold what they should, and their programs find their textures" \
  "dpkg-dev and lintian could not be installed, so the packages went unmade" \
  "package stage" tests/stages/packages.sh

echo "== display modes on Xorg with the dummy driver (at ${SECONDS}s)"
# xorg_check NAME WORK_DIR DEMO_DIR [COMMAND...]: tests/stages/mode_switch_check.sh and its verdict.
xorg_check() {
  local name=$1
  shift
  stage "$name switched to 1024x768 at 85 Hz; Alt+Enter, focus loss and Escape gave 1280x1024 at 60 Hz back" \
    "Xorg could not start on this machine, so $name's display modes went unchecked" \
    "display-mode check of $name" tests/stages/mode_switch_check.sh "$@"
}
xorg_check demo build/xorg-modes build/bin
if [ $wine_status -eq 0 ]; then
  # In the Windows stage's prefix, with no Wine process left over from it: Wine's desktop
  # process reads the display modes of the server it starts on.
  (export WINEPREFIX=$PWD/build-win/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
   wineserver -k 2> /dev/null || true
   xorg_check demo.exe build-win/xorg-modes build-win/bin wine demo.exe
   wineserver -k 2> /dev/null || true)
else
  echo "-- SKIPPED: demo.exe on Xorg, as the Windows stage was skipped"
fi

echo "== the demo as a Wayland client of a headless sway (at ${SECONDS}s)"
stage "the demo drew its frames on sway through SDL's wayland driver, and Escape ended it" \
  "sway could not start on this machine, so the Wayland client went unchecked" \
  "Wayland stage" tests/stages/wayland.sh

echo "== tests under ASan and UBSan (at ${SECONDS}s)"
build_tree build-asan -DDEMO_SANITIZE=ON -DDEMO_BENCH=OFF
# The GL driver and SDL leak on their own; leak checking covers our code in the valgrind script.
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

echo "== the image library on many threads under ThreadSanitizer (at ${SECONDS}s)"
JOBS=$jobs tests/stages/thread_sanitizer.sh > build-tsan.log 2>&1 || { tail -60 build-tsan.log; echo "-- ThreadSanitizer stage FAILED"; exit 1; }
echo "-- 8 threads, 50 rounds of every entry point over every reader's fixtures: no report"

echo "== fuzz targets (at ${SECONDS}s)"
fuzz_seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ build_tree build-fuzz -DDEMO_FUZZ=ON
# run_fuzz TARGET: the target over a copy of its saved corpus, its log kept beside it.
run_fuzz() {
  local target=$1 name work
  name=$(basename "$target")
  work=build-fuzz/corpus/${name#fuzz_}
  mkdir -p "$work"
  [ -d "fuzz/corpus/${name#fuzz_}" ] && cp -r "fuzz/corpus/${name#fuzz_}"/. "$work"/
  if "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix=build-fuzz/ "$work" > "build-fuzz/$name.log" 2>&1; then
    echo "-- $name: clean for ${fuzz_seconds}s"
  else
    echo "-- $name: FAILED"; tail -40 "build-fuzz/$name.log"; return 1
  fi
}
# As many targets at once as there are cores.
failed=0
pids=()
for target in build-fuzz/bin/fuzz_*; do
  [ -x "$target" ] || continue
  run_fuzz "$target" & pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed -eq 0 ] || { echo "a fuzz target failed"; exit 1; }
echo "== all test stages passed in ${SECONDS}s"
