#!/usr/bin/env bash
# The packages as a user gets them. Makes the Debian packages with CPack from build-deb/ (a tree
# configured for /usr, without the tests), checks the fields dpkg-deb shows and what each package
# holds, runs lintian over each, unpacks the programs' package with dpkg-deb -x into a temporary
# root and runs its capture from an unrelated folder: it must find the package's own textures
# and draw the frame that build/bin draws. The development package, unpacked into the same root,
# must serve the consumer stage's outside project through find_package and pkg-config. Then
# makes the Windows .zip from build-win/ (scripts/build-windows.sh, as the Wine stage runs it),
# unpacks it and runs its capture.exe under Wine on Xvfb the same way, in the Wine stage's prefix.
# Needs the Linux build in build/; the .zip part needs build-win/ and Wine, and is skipped with a
# message without them.
#
# Exit status: 0 every check passed, 1 a check failed, 77 dpkg-dev and lintian could not be
# installed here.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"

if [ "${1:-}" = --zip-inside ]; then
  # Under Xvfb: capture.exe from the unpacked archive, started from an unrelated folder.
  zip_root=$2 out=$3
  export WINEPREFIX=$root/build-win/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i > /dev/null 2>&1
    wineserver -w
  fi

  mkdir -p "$out/elsewhere"
  (cd "$out/elsewhere" && wine "$zip_root/bin/capture.exe" --frames 1 --shots 1 --out "$out" > "$out/stdout" 2> "$out/stderr")
  status=$?
  wineserver -k 2> /dev/null
  tr -d '\r' < "$out/stderr" > "$out/stderr.txt"
  exit $status
fi

source scripts/packages.sh
ensure_packages dpkg-dev lintian python3-pil || { echo "-- SKIPPED: dpkg-dev and lintian could not be installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # check WHAT CONDITION...: one line of the verdict
  local what=$1; shift
  if "$@"; then echo "-- ok: $what"; else echo "-- FAILED: $what"; failed=1; fi
}

# The reference frame, from the build tree as README says to run it.
mkdir -p "$work/reference"
(cd build/bin && SDL_VIDEODRIVER=offscreen ./capture --frames 1 --shots 1 --out "$work/reference" > /dev/null 2>&1) ||
  { echo "-- FAILED: capture in build/bin"; exit 1; }

echo "-- the Debian packages"
# A tree of its own, configured for /usr as a Debian package installs, without the tests.
start=$SECONDS
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF \
  > "$work/configure.log" 2>&1 && cmake --build build-deb -j "${JOBS:-$(nproc)}" > "$work/build.log" 2>&1 ||
  { echo "-- FAILED: the package tree build-deb does not build"; tail -20 "$work/configure.log" "$work/build.log"; exit 1; }
rm -rf build-deb/packages
if ! (cd build-deb && cpack -G DEB > "$work/cpack.log" 2>&1); then
  echo "-- FAILED: cpack made no Debian package"; tail -20 "$work/cpack.log"; exit 1
fi
echo "   built and packed in $((SECONDS - start)) s"
deb=$(ls build-deb/packages/dot3demo_*_amd64.deb 2> /dev/null | head -1)
[ -n "$deb" ] || { echo "-- FAILED: no dot3demo package in build-deb/packages"; ls build-deb/packages; exit 1; }
echo "   $(cd build-deb/packages && ls *.deb | tr '\n' ' ')"

field() { dpkg-deb -f "$1" "$2"; }
check "$(basename "$deb"): Package dot3demo, Architecture amd64, Section graphics" \
  [ "$(field "$deb" Package),$(field "$deb" Architecture),$(field "$deb" Section)" = dot3demo,amd64,graphics ]
version=$(sed -n 's/^project(dot3demo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
check "Version $version, the project's" [ "$(field "$deb" Version)" = "$version" ]
check "a Maintainer and a Description" [ -n "$(field "$deb" Maintainer)" -a -n "$(field "$deb" Description)" ]
depends=$(field "$deb" Depends)
check "Depends on the libraries the programs link and SDL opens: libc6, libsdl2, libpng16, libjpeg, libgl1, libegl1" \
  bash -c 'for l in libc6 libsdl2-2.0-0 libpng16-16 libjpeg62-turbo libgl1 libegl1; do grep -q "\b$l\b" <<< "$1" || exit 1; done' _ "$depends"
dpkg-deb -I "$deb" | grep -q '^ *[0-9]* bytes, *[0-9]* lines *md5sums' ||
  { echo "-- FAILED: the package has no md5sums"; failed=1; }

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' > "$work/contents"
holds() {
  local f
  for f in "$@"; do grep -qx "$f" "$work/contents" || { echo "   missing: $f"; return 1; }; done
}
check "/usr/bin holds demo, capture, imgconv and make_textures" \
  holds /usr/bin/demo /usr/bin/capture /usr/bin/imgconv /usr/bin/make_textures
check "/usr/share/dot3demo/Textures holds the six textures" \
  holds /usr/share/dot3demo/Textures/{Font.png,Corona2.png,Fieldstone.dds,FieldstoneBump.png,wood.dds,WoodBump.png}
check "/usr/share/doc/dot3demo holds copyright and changelog.gz" \
  holds /usr/share/doc/dot3demo/copyright /usr/share/doc/dot3demo/changelog.gz

dev=$(ls build-deb/packages/libdot3image-dev_*_amd64.deb 2> /dev/null | head -1)
if [ -n "$dev" ]; then
  dpkg-deb -c "$dev" | awk '{print $NF}' | sed 's|^\./|/|' > "$work/dev-contents"
  dev_holds() {
    local pattern
    for pattern in "$@"; do grep -qE "^$pattern\$" "$work/dev-contents" || { echo "   nothing like $pattern"; return 1; }; done
  }
  check "$(basename "$dev"): Section libdevel" [ "$(dpkg-deb -f "$dev" Section)" = libdevel ]
  check "it holds the header, the library, its CMake and pkg-config files" \
    dev_holds /usr/include/dot3image/image.h '/usr/lib/.*/libdot3image\.(a|so)' \
    '/usr/lib/.*/cmake/dot3image/dot3imageConfig\.cmake' '/usr/lib/.*/pkgconfig/dot3image\.pc'
  check "nothing of the development package in dot3demo's" \
    bash -c '! grep -qE "^/usr/(include|lib)/" "$1"' _ "$work/contents"
else
  echo "   (no development package: the image library installs nothing yet)"
fi

for package in build-deb/packages/*.deb; do
  lintian --fail-on error "$package" > "$work/lintian.log" 2>&1
  status=$?
  grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/   /'
  check "lintian finds no error in $(basename "$package")" [ $status -eq 0 ]
done

mkdir -p "$work/root" "$work/elsewhere/deeper" "$work/unpacked"
dpkg-deb -x "$deb" "$work/root"
(cd "$work/elsewhere/deeper" && SDL_VIDEODRIVER=offscreen "$work/root/usr/bin/capture" --frames 1 --shots 1 \
   --out "$work/unpacked" > /dev/null 2> "$work/unpacked.err")
status=$?
sed 's/^/   /' "$work/unpacked.err"
check "the unpacked capture runs from another folder" [ $status -eq 0 ]
check "it finds its textures in the unpacked root: no texture line, the frame of build/bin" \
  bash -c '[ ! -s "$1" ] && cmp -s "$2" "$3"' _ "$work/unpacked.err" "$work/reference/frame_0001.png" \
  "$work/unpacked/frame_0001.png"

if [ -n "$dev" ]; then
  # The outside project of the consumer stage, built against the unpacked development package
  # alone: its CMake and pkg-config files must lead into the root they were unpacked to.
  dpkg-deb -x "$dev" "$work/root"
  mkdir -p "$work/pictures"
  cp tests/image/fixtures/pil_pal_trns.png "$work/pictures/pal_trns.png"
  cp tests/image/fixtures/im_dxt1.dds "$work/pictures/dxt1.dds"
  cp tests/image/fixtures/pil_rgb24.bmp "$work/pictures/rgb24.bmp"
  cp tests/image/fixtures/gif/pil_noise.gif "$work/pictures/noise.gif"
  consumer=$work/consumer
  if cmake -S tests/stages/consumer -B "$consumer" -DCMAKE_BUILD_TYPE=Release -DCONSUME=package \
       -DCMAKE_PREFIX_PATH="$work/root/usr" -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF > "$work/consumer.log" 2>&1 &&
     cmake --build "$consumer" -j "${JOBS:-$(nproc)}" >> "$work/consumer.log" 2>&1 &&
     "$consumer/consumer_c" "$work/pictures" >> "$work/consumer.log" 2>&1 &&
     "$consumer/consumer_cpp" "$work/pictures" >> "$work/consumer.log" 2>&1; then
    built=0
  else
    built=1
    tail -20 "$work/consumer.log" | sed 's/^/   /'
  fi
  check "a program finds the unpacked library with find_package, builds and reads pictures with it" [ $built -eq 0 ]
  pc_dir=$(dirname "$(find "$work/root" -name dot3image.pc | head -1)")
  includedir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=includedir dot3image)
  check "pkg-config names the unpacked headers" [ -f "$includedir/dot3image/image.h" ]
fi

echo "-- the Windows .zip"
if [ ! -f build-win/bin/capture.exe ] || [ ! -f build-win/CPackConfig.cmake ]; then
  echo "-- SKIPPED: no Windows build in build-win (scripts/build-windows.sh makes it)"
elif ! command -v wine > /dev/null; then
  echo "-- SKIPPED: Wine is not installed, so capture.exe from the .zip went unrun"
else
  rm -rf build-win/packages
  if ! (cd build-win && cpack -G ZIP > "$work/cpack-zip.log" 2>&1); then
    echo "-- FAILED: cpack made no .zip"; tail -20 "$work/cpack-zip.log"; exit 1
  fi
  zip=$(ls build-win/packages/dot3demo-*-win64.zip 2> /dev/null | head -1)
  mkdir -p "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$root/$zip")
  zip_root=$work/zip/$(basename "$zip" .zip)
  echo "   $(basename "$zip"): $(cd "$zip_root" && find . -type f | sort | sed 's|^\./||' | tr '\n' ' ')"
  listed() {
    local f
    for f in "$@"; do [ -f "$zip_root/$f" ] || { echo "   missing: $f"; return 1; }; done
  }
  check "it holds bin (demo.exe, capture.exe, imgconv.exe), Textures, README.md and LICENSE" \
    listed bin/demo.exe bin/capture.exe bin/imgconv.exe README.md LICENSE \
    Textures/{Font.png,Corona2.png,Fieldstone.dds,FieldstoneBump.png,wood.dds,WoodBump.png}
  check "and nothing else at its top" [ "$(ls "$zip_root" | tr '\n' ' ')" = "LICENSE README.md Textures bin " ]
  "$root/tests/stages/xvfb_run.sh" "$0" --zip-inside "$zip_root" "$work/wine"
  status=$?
  sed 's/^/   /' "$work/wine/stderr.txt" 2> /dev/null
  check "capture.exe from the unpacked .zip runs under Wine from another folder" [ $status -eq 0 ]
  check "it finds the archive's textures: no texture line, the frame of the Linux capture within 3/255" \
    bash -c '! grep -q texture "$1" && /usr/bin/python3 "$2" "$3" "$4" 3 99.9 1' _ "$work/wine/stderr.txt" \
    "$root/tests/stages/compare_frames.py" "$work/reference" "$work/wine"
fi
exit $failed
