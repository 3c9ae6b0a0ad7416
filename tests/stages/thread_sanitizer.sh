#!/usr/bin/env bash
# The image library under ThreadSanitizer: builds the library and its test on many threads
# alone (nothing else of the tree) into build-tsan/, then runs the test with 50 rounds of every
# entry point over every reader's fixtures on 8 threads. Exits non-zero on any report.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build-tsan
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOT3_BUILD_DEMO=OFF -DDOT3_IMAGE_THREAD_TEST=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  > "$out.configure.log" 2>&1 || { cat "$out.configure.log"; exit 1; }
cmake --build "$out" -j "$jobs" --target test_image_threads > "$out.build.log" 2>&1 || { cat "$out.build.log"; exit 1; }
cd "$root/tests/image"
IMAGE_THREAD_ROUNDS=${IMAGE_THREAD_ROUNDS:-50} TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" \
  "$out/bin/test_image_threads"
