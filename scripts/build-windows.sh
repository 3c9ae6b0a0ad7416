#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-win/bin: demo.exe, capture.exe,
# imgconv.exe and the test programs, statically linked (they need only the system's DLLs).
# libpng, libjpeg-turbo and libsquish are built from Debian's own source packages, GoogleTest from
# Debian's googletest sources, all with the same toolchain file; they are kept in
# build-win/deps, so a second run builds none of them again. The textures are the Linux host's
# (build/Textures, made by make_textures), copied to build-win/Textures.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-win
deps=$out/deps
toolchain=$root/cmake/mingw-w64-x86_64.cmake
# mingw-w64's zlib, the static library (the sysroot also has its DLL's import library).
zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)
jobs=${JOBS:-$(nproc)}
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

source scripts/packages.sh
ensure_packages cmake g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev googletest dpkg-dev

mkdir -p "$deps" "$out/deps-src" "$out/deps-build"

# Debian's source packages come from deb-src entries for the suites the machine already uses,
# present only while they are fetched.
src_list=/etc/apt/sources.list.d/demo-windows-build-src.sources
fetch_sources() {
  (
    trap '$sudo rm -f "$src_list" /etc/apt/sources.list.d/demo-windows-build-src.list' EXIT
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$src_list" > /dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed 's/^deb /deb-src /' |
        $sudo tee /etc/apt/sources.list.d/demo-windows-build-src.list > /dev/null
    fi
    $sudo apt-get update -qq
    cd "$out/deps-src"
    local package version
    for package in "$@"; do
      # The newest version first; an older one of the same release when a mirror lacks it.
      for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -u -r -V); do
        apt-get source -qq "$package=$version" 2>&1 | grep -v '^W: Download is performed unsandboxed' && true
        [ -n "$(source_dir "$package")" ] && break
      done
      [ -n "$(source_dir "$package")" ] || { echo "cannot fetch the source package $package"; exit 1; }
    done
  )
}

# source_dir PACKAGE: the unpacked source tree of a Debian source package, or nothing.
source_dir() { find "$out/deps-src" -maxdepth 1 -type d -name "$1-*" | sort | tail -1; }

need=()
[ -f "$deps/.libpng.done" ] || [ -n "$(source_dir libpng1.6)" ] || need+=(libpng1.6)
[ -f "$deps/.libjpeg.done" ] || [ -n "$(source_dir libjpeg-turbo)" ] || need+=(libjpeg-turbo)
[ -f "$deps/.libsquish.done" ] || [ -n "$(source_dir libsquish)" ] || need+=(libsquish)
if [ ${#need[@]} -gt 0 ]; then
  echo "== fetching the source packages ${need[*]}"
  fetch_sources "${need[@]}"
fi

# cross_build NAME SOURCE [CMAKE ARGS...]: configure, build and install into build-win/deps.
cross_build() {
  local name=$1 source=$2; shift 2
  [ -f "$deps/.$name.done" ] && return 0
  echo "== building $name for Windows from $source"
  cmake -S "$source" -B "$out/deps-build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$deps" "${zlib[@]}" "$@" \
    > "$out/deps-build/$name.configure.log" 2>&1 || { cat "$out/deps-build/$name.configure.log"; return 1; }
  cmake --build "$out/deps-build/$name" -j "$jobs" > "$out/deps-build/$name.build.log" 2>&1 &&
    cmake --install "$out/deps-build/$name" > "$out/deps-build/$name.install.log" 2>&1 ||
    { tail -40 "$out/deps-build/$name.build.log"; return 1; }
  touch "$deps/.$name.done"
}

cross_build libpng "$(source_dir libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
# libjpeg-turbo takes its library folder as an absolute path.
cross_build libjpeg "$(source_dir libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_SIMD=OFF -DCMAKE_INSTALL_LIBDIR="$deps/lib"
# imgconv's DXT encoder; without OpenMP, which would need its runtime DLL.
cross_build libsquish "$(source_dir libsquish)" -DBUILD_SHARED_LIBS=OFF -DBUILD_SQUISH_WITH_OPENMP=OFF \
  -DBUILD_SQUISH_EXTRA=OFF
cross_build googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON

echo "== building the Windows programs"
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$deps" \
  "${zlib[@]}" -DCMAKE_CROSSCOMPILING_EMULATOR=wine > "$out.configure.log" 2>&1 || { cat "$out.configure.log"; exit 1; }
cmake --build "$out" -j "$jobs"

# The textures are generated on the Linux host.
if [ ! -f build/Textures/Font.png ]; then
  echo "== generating the textures on the host"
  source scripts/bootstrap.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > build.configure.log 2>&1 || { cat build.configure.log; exit 1; }
  cmake --build build --target textures -j "$jobs"
fi
mkdir -p "$out/Textures"
cp build/Textures/* "$out/Textures/"
echo "== Windows programs in $out/bin, textures in $out/Textures"
