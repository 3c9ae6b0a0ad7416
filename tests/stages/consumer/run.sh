#!/usr/bin/env bash
# The image library as outside projects use it, static and shared: the tree built by itself
# (-DDOT3_BUILD_DEMO=OFF) and installed, then this folder's project (a C and a C++ program)
# built four ways: find_package on the installed prefix, pkg-config and plain cc on the same
# prefix, add_subdirectory of the source tree, FetchContent of a clone of the committed tree.
# Each program decodes four pictures from files and from memory. For the shared library, the
# dynamic symbols it exports must be image.h's functions and nothing else, and the libraries it
# needs libpng, libjpeg, zlib, libdeflate and the C and C++ runtimes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$root/build-consumer
jobs=${JOBS:-$(nproc)}
rm -rf "$work"
mkdir -p "$work/pictures"
cp "$root/tests/image/fixtures/pil_pal_trns.png" "$work/pictures/pal_trns.png"
cp "$root/tests/image/fixtures/im_dxt1.dds" "$work/pictures/dxt1.dds"
cp "$root/tests/image/fixtures/pil_rgb24.bmp" "$work/pictures/rgb24.bmp"
cp "$root/tests/image/fixtures/gif/pil_noise.gif" "$work/pictures/noise.gif"
commit=$(git -C "$root" rev-parse HEAD)

# step NAME COMMAND...: runs the command with its output in NAME.log, shown when it fails.
step() {
  local name=$1; shift
  if ! "$@" > "$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log"
    echo "consumer stage: $name FAILED"
    exit 1
  fi
}

# run_programs DIR: both programs of a consumer build over the pictures.
run_programs() {
  "$1/consumer_c" "$work/pictures" && { [ ! -e "$1/consumer_cpp" ] || "$1/consumer_cpp" "$work/pictures"; }
}

# consume HOW BUILD_DIR [CMAKE ARGS...]: configures, builds and runs the consumer project.
consume() {
  local how=$1 dir=$2; shift 2
  step "$(basename "$dir")-configure" cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCONSUME="$how" "$@"
  step "$(basename "$dir")-build" cmake --build "$dir" -j "$jobs"
  step "$(basename "$dir")-run" run_programs "$dir"
}

# The symbols the library may export: the functions image.h and d3i.h declare.
{ grep -v '#define' "$root/image/image.h" | grep -o 'DOT3IMAGE_API [^(]*('
  grep -v '#define' "$root/image/d3i.h" | grep -o 'D3I_API [^(]*('; } |
  sed 's/.*[ *]\([a-z_0-9]*\)($/\1/' | sort > "$work/public.txt"

for kind in static shared; do
  shared=$([ $kind = shared ] && echo ON || echo OFF)
  prefix=$work/prefix-$kind
  step "library-$kind-configure" cmake -S "$root" -B "$work/library-$kind" -DCMAKE_BUILD_TYPE=Release \
    -DDOT3_BUILD_DEMO=OFF -DBUILD_SHARED_LIBS=$shared
  step "library-$kind-build" cmake --build "$work/library-$kind" -j "$jobs"
  step "library-$kind-install" cmake --install "$work/library-$kind" --prefix "$prefix"
  [ -f "$prefix/include/dot3image/image.h" ] || { echo "consumer stage: no installed header"; exit 1; }
  [ -f "$prefix/include/dot3image/d3i.h" ] || { echo "consumer stage: no installed d3i.h"; exit 1; }
  [ "$(find "$prefix/include" -type f | wc -l)" -eq 2 ] || { echo "consumer stage: headers besides image.h and d3i.h installed"; exit 1; }

  consume package "$work/package-$kind" -DCMAKE_PREFIX_PATH="$prefix"
  consume package "$work/package-c-$kind" -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_CXX=OFF

  pc_dir=$(dirname "$(find "$prefix" -name dot3image.pc)")
  static_flag=$([ $kind = static ] && echo --static || true)
  pc_cflags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags dot3image)
  pc_libs=$(PKG_CONFIG_PATH=$pc_dir pkg-config --libs $static_flag dot3image)
  libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir dot3image)
  mkdir -p "$work/pkgconfig-$kind"
  # shellcheck disable=SC2086
  step "pkgconfig-$kind-build" cc -std=c99 -Wall -Wextra -pedantic -Werror $pc_cflags "$here/main.c" "$here/core.c" \
    -o "$work/pkgconfig-$kind/consumer_c" $pc_libs -Wl,-rpath,"$libdir"
  step "pkgconfig-$kind-run" "$work/pkgconfig-$kind/consumer_c" "$work/pictures"
  # A host with its own load_png and load_gif, and d3i.h beside MagickWand's header in one program.
  # shellcheck disable=SC2086
  step "host-names-$kind-build" cc -std=c99 -Wall -Wextra -pedantic -Werror $pc_cflags "$here/host_names.c" \
    "$here/core.c" -o "$work/pkgconfig-$kind/host_names" $pc_libs -Wl,-rpath,"$libdir"
  step "host-names-$kind-run" "$work/pkgconfig-$kind/host_names" "$work/pictures"
  # shellcheck disable=SC2046,SC2086
  step "beside-magick-$kind-build" cc -std=c99 -Wall -Wextra -Werror $pc_cflags $(pkg-config --cflags MagickWand) \
    "$here/beside_magick.c" -o "$work/pkgconfig-$kind/beside_magick" $pc_libs $(pkg-config --libs MagickWand) \
    -Wl,-rpath,"$libdir"
  step "beside-magick-$kind-run" "$work/pkgconfig-$kind/beside_magick" "$work/pictures/pal_trns.png"
  # Only the public functions, the library's namespace and the standard library's weak
  # instantiations are global in what is installed.
  installed=$(find "$prefix" \( -name 'libdot3image.a' -o -name 'libdot3image.so.*' \) -type f)
  # shellcheck disable=SC2086
  step "symbols-$kind" "$here/symbols.sh" "$work/public.txt" $installed

  consume subdirectory "$work/subdirectory-$kind" -DDOT3_TREE="$root" -DBUILD_SHARED_LIBS=$shared
  consume subdirectory "$work/subdirectory-c-$kind" -DDOT3_TREE="$root" -DBUILD_SHARED_LIBS=$shared -DCONSUMER_CXX=OFF
  consume fetchcontent "$work/fetchcontent-$kind" -DDOT3_TREE="$root" -DDOT3_COMMIT="$commit" -DBUILD_SHARED_LIBS=$shared

  if [ $kind = shared ]; then
    library=$(find "$prefix" -name 'libdot3image.so.*' -type f | head -1)
    nm -D --defined-only "$library" | awk '{print $3}' | sort > "$work/exported.txt"
    if ! diff "$work/public.txt" "$work/exported.txt" > "$work/exported.diff"; then
      cat "$work/exported.diff"
      echo "consumer stage: the shared library exports more or less than image.h's functions"
      exit 1
    fi
    # It needs libpng, libjpeg, zlib and libdeflate, and the C and C++ runtimes: nothing of SDL or GL.
    others=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
             grep -v -E '^(libpng16|libjpeg|libz|libdeflate|libstdc\+\+|libgcc_s|libm|libc|ld-linux-x86-64)\.so' || true)
    [ -z "$others" ] || { echo "consumer stage: the shared library needs $others"; exit 1; }
  fi
done
echo "consumer stage: find_package, pkg-config, add_subdirectory and FetchContent, static and shared, all passed"
