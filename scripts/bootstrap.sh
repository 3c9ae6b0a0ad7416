#!/usr/bin/env bash
# The build's set-up, sourced by run-demo.sh and run-tests.sh: the Debian package lists (each
# script installs the ones it needs with ensure_packages) and build_tree, which configures and
# builds a tree.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

# What building and running the demo and its tools needs.
demo_packages=(
  build-essential cmake pkg-config git python3
  libsdl2-dev libwayland-dev libgl-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libpng-dev libjpeg62-turbo-dev zlib1g-dev libdeflate-dev libfreetype-dev fonts-dejavu-core libsquish-dev
  libstb-dev
)
# What the tests, the benchmarks and the test stages need besides.
test_packages=(
  libgif-dev libspng-dev libmagickwand-dev imagemagick python3-pil
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils valgrind apitrace
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  dpkg-dev lintian help2man desktop-file-utils appstream bash-completion
)

jobs=$(nproc)
# build_tree DIR [CMAKE ARGS...]: configure once, then build.
build_tree() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}
