#!/usr/bin/env bash
# Soundness of a whole run: valgrind's memcheck over `capture --frames 20` (no error, no leak in
# our code; the driver's own are suppressed by bench/valgrind.supp), then a run of 20000 frames
# whose resident size must stay flat after the first frames.
#   bench/soundness.sh [BUILD_DIR] [LONG_FRAMES]     (defaults: build, 20000)
set -euo pipefail
cd "$(dirname "$0")/.."
supp=$(realpath bench/valgrind.supp)
build=$(realpath "${1:-build}")
long=${2:-20000}
export SDL_VIDEODRIVER=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build/bin"
status=0

echo "== valgrind memcheck, capture --frames 20"
# One rendering thread keeps valgrind's run short; the unloaded driver keeps its symbols, so
# the suppressions can name its libraries.
LP_NUM_THREADS=0 valgrind --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
  --keep-debuginfo=yes --num-callers=40 --suppressions="$supp" --error-exitcode=99 \
  ./capture --frames 20 --out "$work" > "$work/valgrind.out" 2> "$work/valgrind.log" || status=$?
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost" "$work/valgrind.log" | sed 's/^==[0-9]*== *//'
if [ $status -ne 0 ]; then
  echo "valgrind found errors or leaks (status $status):"
  grep -B2 -A30 -E "Invalid|uninitialised|definitely lost in|indirectly lost in|possibly lost in" "$work/valgrind.log" | head -120
  exit 1
fi

echo "== resident size over $long frames"
every=$((long / 20))
./capture --frames "$long" --shots none --rss-every "$every" > "$work/rss.txt"
grep -E "^(frames per second|median|slowest)" "$work/rss.txt"
# From the second report on (the driver's caches fill during the first frames) the resident size
# may not grow by more than 2 MiB.
awk '/resident/ { kib[n++] = $4 } END {
  if (n < 3) { print "too few reports"; exit 1 }
  growth = kib[n - 1] - kib[1]
  printf "resident: %d KiB after frame %d, %d KiB at the end; growth %d KiB\n", kib[1], 2 * '"$every"', kib[n - 1], growth
  exit growth > 2048 }' "$work/rss.txt" || { cat "$work/rss.txt"; echo "resident size grew"; exit 1; }
echo "== sound"
