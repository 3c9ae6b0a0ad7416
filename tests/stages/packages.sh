#!/usr/bin/env bash
# The packages as a user gets them. Makes the Debian packages with CPack from build-deb/ (a tree
# configured for /usr, without the tests, with the shared image library and a maintainer given
# at configure time), checks the fields dpkg-deb shows and what each package holds, runs lintian
# over each (no error, no warning), unpacks them with dpkg-deb -x into a temporary root and runs
# the renamed programs there: dot3demo-capture from an unrelated folder must find the data
# package's textures and draw the frame that build/bin draws. The manual pages must format
# without a warning (man -l), the launcher and the AppStream record validate, and the bash
# completion complete options and their values. The development package, in the same root, must
# serve the consumer stage's outside project through find_package and pkg-config, and a small C
# program must link against the shared and the static library through pkg-config. Then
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
  # Under Xvfb: dot3demo-capture.exe from the unpacked archive, started from an unrelated folder.
  zip_root=$2 out=$3
  export WINEPREFIX=$root/build-win/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i > /dev/null 2>&1
    wineserver -w
  fi

  mkdir -p "$out/elsewhere"
  (cd "$out/elsewhere" && wine "$zip_root/bin/dot3demo-capture.exe" --frames 1 --shots 1 --out "$out" > "$out/stdout" 2> "$out/stderr")
  status=$?
  wineserver -k 2> /dev/null
  tr -d '\r' < "$out/stderr" > "$out/stderr.txt"
  exit $status
fi

source scripts/packages.sh
ensure_packages dpkg-dev lintian python3-pil help2man desktop-file-utils appstream bash-completion ||
  { echo "-- SKIPPED: dpkg-dev and lintian could not be installed"; exit 77; }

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
maintainer="A. Packager <packager@example.net>"
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF \
  -DDEMO_PACKAGE_SHARED_IMAGE=ON -DCPACK_DEBIAN_PACKAGE_MAINTAINER="$maintainer" > "$work/configure.log" 2>&1 && cmake --build build-deb -j "${JOBS:-$(nproc)}" > "$work/build.log" 2>&1 ||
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
data=$(ls build-deb/packages/dot3demo-data_*_all.deb 2> /dev/null | head -1)
lib=$(ls build-deb/packages/libdot3image1_*_amd64.deb 2> /dev/null | head -1)
dev=$(ls build-deb/packages/libdot3image-dev_*_amd64.deb 2> /dev/null | head -1)
check "four packages: dot3demo, dot3demo-data, libdot3image1 and libdot3image-dev" [ -n "$data" -a -n "$lib" -a -n "$dev" ]
[ -n "$data" -a -n "$lib" -a -n "$dev" ] || exit 1
version=$(sed -n 's/^project(dot3demo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# fields PACKAGE: "Package Architecture Section Version"
fields() { echo "$(field "$1" Package) $(field "$1" Architecture) $(field "$1" Section) $(field "$1" Version)"; }
check "dot3demo: amd64, graphics, the project's version $version" [ "$(fields "$deb")" = "dot3demo amd64 graphics $version" ]
check "dot3demo-data: Architecture all" [ "$(fields "$data")" = "dot3demo-data all graphics $version" ]
check "libdot3image1: libs" [ "$(fields "$lib")" = "libdot3image1 amd64 libs $version" ]
check "libdot3image-dev: libdevel" [ "$(fields "$dev")" = "libdot3image-dev amd64 libdevel $version" ]
export M=$maintainer
check "every package's Maintainer is the one given at configure time, and none has a Homepage" \
  bash -c 'for p; do [ "$(dpkg-deb -f "$p" Maintainer)" = "$M" ] && [ -z "$(dpkg-deb -f "$p" Homepage)" ] || exit 1; done' \
  _ "$deb" "$data" "$lib" "$dev"
check "  (and the changelogs name it)" bash -c 'dpkg-deb --fsys-tarfile "$1" | tar xO ./usr/share/doc/dot3demo/changelog.gz | zcat | grep -qF -- "-- $M "' _ "$deb"
depends=$(field "$deb" Depends)
check "dot3demo depends on the libraries the programs link and SDL opens, and on dot3demo-data of its version" \
  bash -c 'for l in libc6 libsdl2-2.0-0 libpng16-16 libjpeg62-turbo libgl1 libegl1; do grep -q "\b$l\b" <<< "$1" || exit 1; done
           grep -qF "dot3demo-data (= $2)" <<< "$1"' _ "$depends" "$version"
check "libdot3image-dev depends on libdot3image1 of its version" \
  bash -c 'grep -qF "libdot3image1 (= $2)" <<< "$1"' _ "$(field "$dev" Depends)" "$version"
check "libdot3image1 has an shlibs file for SONAME 1 and the ldconfig trigger" \
  bash -c 'dpkg-deb --ctrl-tarfile "$1" | tar xO ./shlibs | grep -qx "libdot3image 1 libdot3image1 (>= $2)" &&
           dpkg-deb --ctrl-tarfile "$1" | tar xO ./triggers | grep -qx "activate-noawait ldconfig"' _ "$lib" "$version"
dpkg-deb -I "$deb" | grep -q '^ *[0-9]* bytes, *[0-9]* lines *md5sums' ||
  { echo "-- FAILED: the package has no md5sums"; failed=1; }

contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
contents "$deb" > "$work/contents"
contents "$data" > "$work/data-contents"
contents "$lib" > "$work/lib-contents"
contents "$dev" > "$work/dev-contents"
holds() {  # holds LIST PATTERN...: every extended regular expression matches a whole line of LIST
  local list=$1 pattern; shift
  for pattern in "$@"; do grep -qE "^$pattern\$" "$work/$list" || { echo "   nothing like $pattern"; return 1; }; done
}
programs=(dot3demo dot3demo-capture dot3demo-imgconv dot3demo-make-textures)
check "/usr/bin holds the four programs under their installed names, and no short name" \
  bash -c 'for p; do grep -qx "/usr/bin/$p" "$0" || exit 1; done; ! grep -qE "^/usr/bin/(demo|capture|imgconv|make_textures)$" "$0"' \
  "$work/contents" "${programs[@]}"
check "a manual page and a bash completion for each" bash -c 'for p; do grep -qx "/usr/share/man/man1/$p.1.gz" "$0" && grep -qx "/usr/share/bash-completion/completions/$p" "$0" || exit 1; done' \
  "$work/contents" "${programs[@]}"
check "the launcher, the AppStream record and the icon in the hicolor sizes" \
  holds contents /usr/share/applications/dot3demo.desktop /usr/share/metainfo/dot3demo.metainfo.xml \
  /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/dot3demo.png
check "  each icon as big as its folder says, RGBA, clear in the corners and opaque in the middle" \
  /usr/bin/python3 - "$deb" << 'PY'
import io, re, subprocess, sys, tarfile
from PIL import Image
tar = tarfile.open(fileobj=io.BytesIO(subprocess.run(["dpkg-deb", "--fsys-tarfile", sys.argv[1]], capture_output=True).stdout))
icons = [m for m in tar.getmembers() if re.search(r"/hicolor/\d+x\d+/apps/dot3demo\.png$", m.name)]
for m in icons:
    size = int(re.search(r"/(\d+)x\d+/", m.name).group(1))
    i = Image.open(tar.extractfile(m))
    if i.size != (size, size) or i.mode != "RGBA" or i.getpixel((0, 0))[3] != 0 or i.getpixel((size // 2, size // 2))[3] != 255:
        sys.exit("   %s: %s %s" % (m.name, i.size, i.mode))
sys.exit(0 if icons else 1)
PY
check "/usr/share/doc/dot3demo holds copyright and changelog.gz" \
  holds contents /usr/share/doc/dot3demo/copyright /usr/share/doc/dot3demo/changelog.gz
check "dot3demo-data holds the six textures in /usr/share/dot3demo/Textures, its copyright and changelog" \
  holds data-contents /usr/share/dot3demo/Textures/{Font.png,Corona2.png,Fieldstone.dds,FieldstoneBump.png,wood.dds,WoodBump.png} \
  /usr/share/doc/dot3demo-data/{copyright,changelog.gz}
check "  and nothing else; dot3demo holds no texture" \
  bash -c '! grep -vE "^/usr/share/(dot3demo/Textures|doc/dot3demo-data)/" "$1" | grep -q "[^/]$" && ! grep -q Textures/ "$2"' \
  _ "$work/data-contents" "$work/contents"
check "libdot3image1 holds libdot3image.so.1 and its file, nothing for development" \
  bash -c 'grep -qE "^/usr/lib/[^/]+/libdot3image\.so\.1$" "$1" && grep -qE "^/usr/lib/[^/]+/libdot3image\.so\.1\.0\.0$" "$1" &&
           ! grep -qE "(\.so|\.a|\.h)$" "$1"' _ "$work/lib-contents"
check "libdot3image-dev holds the headers, the .so link, the .a, its CMake and pkg-config files" \
  holds dev-contents /usr/include/dot3image/image.h /usr/include/dot3image/d3i.h '/usr/lib/.*/libdot3image\.so' \
  '/usr/lib/.*/libdot3image\.a' '/usr/lib/.*/cmake/dot3image/dot3imageConfig\.cmake' '/usr/lib/.*/pkgconfig/dot3image\.pc'
check "nothing of the library's packages in dot3demo's" \
  bash -c '! grep -qE "^/usr/(include|lib)/" "$1"' _ "$work/contents"

# lintian: no error and no warning. (libdot3image1 carries overrides for the ldconfig calls
# CPack writes beside its trigger, with the reason.)
for package in build-deb/packages/*.deb; do
  lintian --fail-on error,warning "$package" > "$work/lintian.log" 2>&1
  status=$?
  grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/   /'
  check "lintian finds no error and no warning in $(basename "$package")" [ $status -eq 0 ]
done

unpacked_root=$work/root
mkdir -p "$unpacked_root" "$work/elsewhere/deeper" "$work/unpacked"
for package in "$deb" "$data" "$lib" "$dev"; do dpkg-deb -x "$package" "$unpacked_root"; done
(cd "$work/elsewhere/deeper" && SDL_VIDEODRIVER=offscreen "$unpacked_root/usr/bin/dot3demo-capture" --frames 1 --shots 1 \
   --out "$work/unpacked" > /dev/null 2> "$work/unpacked.err")
status=$?
sed 's/^/   /' "$work/unpacked.err"
check "the unpacked dot3demo-capture runs from another folder" [ $status -eq 0 ]
check "it finds the data package's textures in the unpacked root: no texture line, the frame of build/bin" \
  bash -c '[ ! -s "$1" ] && cmp -s "$2" "$3"' _ "$work/unpacked.err" "$work/reference/frame_0001.png" \
  "$work/unpacked/frame_0001.png"
check "each program runs under its installed name and answers --version with the project's version" \
  bash -c 'v=$1; shift; for p; do "$0/usr/bin/$p" --version | grep -qx "[a-z_]* $v" || { echo "   $p: $("$0/usr/bin/$p" --version 2>&1)"; exit 1; }; done' \
  "$unpacked_root" "$version" "${programs[@]}"
mkdir -p "$work/made"
check "dot3demo-make-textures writes the data package's textures, dot3demo-imgconv reads them" \
  bash -c '"$1/usr/bin/dot3demo-make-textures" "$2" > /dev/null && for t in "$1"/usr/share/dot3demo/Textures/*; do
             cmp -s "$t" "$2/$(basename "$t")" || exit 1; done &&
           "$1/usr/bin/dot3demo-imgconv" info "$2/wood.dds" | grep -q "\"result\": *0"' _ "$unpacked_root" "$work/made"

# The manual pages: formatted without a warning from groff or man, each named for its program.
for p in "${programs[@]}"; do
  page=$unpacked_root/usr/share/man/man1/$p.1.gz
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" > /dev/null 2> "$work/man.err"
  formatted=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2> /dev/null)
  [ -s "$work/man.err" ] && sed 's/^/   /' "$work/man.err"
  check "man -l $p.1.gz: no warning, NAME and SYNOPSIS name $p, its options listed" \
    bash -c '[ ! -s "$1" ] && grep -A1 "^NAME" <<< "$2" | grep -qE "^ *$3 +- " && grep -A1 "^SYNOPSIS" <<< "$2" | grep -qE "^ *$3 " &&
             grep -q -- "--version" <<< "$2"' _ "$work/man.err" "$formatted" "$p"
done

check "desktop-file-validate passes the launcher" desktop-file-validate "$unpacked_root/usr/share/applications/dot3demo.desktop"
check "  which starts dot3demo with the package's icon" \
  bash -c 'grep -qx "Exec=dot3demo" "$1" && grep -qx "Icon=dot3demo" "$1"' _ "$unpacked_root/usr/share/applications/dot3demo.desktop"
if command -v appstreamcli > /dev/null; then
  # The component's ID is the package's name: the project has no domain of its own to name it by
  # in reverse-DNS order, which is the one thing appstreamcli warns of.
  appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    "$unpacked_root/usr/share/metainfo/dot3demo.metainfo.xml" > "$work/appstream.log" 2>&1
  status=$?
  sed 's/^/   /' "$work/appstream.log"
  check "appstreamcli validates the AppStream record" [ $status -eq 0 ]
else
  echo "-- SKIPPED: appstreamcli is not installed, so the AppStream record went unvalidated"
fi

# The bash completion: options from each program's --help, option values, imgconv's commands.
# complete_line LINE: the words bash-completion offers at the end of LINE, one line.
complete_line() {
  PATH=$unpacked_root/usr/bin:$PATH bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/usr/share/bash-completion/completions/dot3demo"
    COMP_LINE=$2
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<< "$COMP_LINE"
    [ "${COMP_LINE: -1}" = " " ] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _dot3demo
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$unpacked_root" "$1"
}
check "completion: dot3demo-capture --fr is --frames, dot3demo --vsync offers on and off" \
  bash -c '[ "$1" = "--frames " ] && [ "$2" = "off on " ]' _ "$(complete_line 'dot3demo-capture --fr')" \
  "$(complete_line 'dot3demo --vsync ')"
check "completion: dot3demo-imgconv's commands, and its --to types" \
  bash -c '[ "$1" = "convert " ] && grep -q "dds" <<< "$2"' _ "$(complete_line 'dot3demo-imgconv con')" \
  "$(complete_line 'dot3demo-imgconv convert --to ')"

# The outside project of the consumer stage, built against the unpacked development package
# alone: its CMake and pkg-config files must lead into the root they were unpacked to.
mkdir -p "$work/pictures"
cp tests/image/fixtures/pil_pal_trns.png "$work/pictures/pal_trns.png"
cp tests/image/fixtures/im_dxt1.dds "$work/pictures/dxt1.dds"
cp tests/image/fixtures/pil_rgb24.bmp "$work/pictures/rgb24.bmp"
cp tests/image/fixtures/gif/pil_noise.gif "$work/pictures/noise.gif"
consumer=$work/consumer
if cmake -S tests/stages/consumer -B "$consumer" -DCMAKE_BUILD_TYPE=Release -DCONSUME=package \
     -DCMAKE_PREFIX_PATH="$unpacked_root/usr" -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF > "$work/consumer.log" 2>&1 &&
   cmake --build "$consumer" -j "${JOBS:-$(nproc)}" >> "$work/consumer.log" 2>&1 &&
   "$consumer/consumer_c" "$work/pictures" >> "$work/consumer.log" 2>&1 &&
   "$consumer/consumer_cpp" "$work/pictures" >> "$work/consumer.log" 2>&1; then
  built=0
else
  built=1
  tail -20 "$consumer.log" 2> /dev/null | sed 's/^/   /'
  tail -20 "$work/consumer.log" | sed 's/^/   /'
fi
check "a program finds the unpacked library with find_package, builds and reads pictures with it" [ $built -eq 0 ]
pc_dir=$(dirname "$(find "$unpacked_root" -name dot3image.pc | head -1)")
libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir dot3image)
includedir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=includedir dot3image)
check "pkg-config names the unpacked headers" [ -f "$includedir/dot3image/image.h" ]
check "libdot3image.so.1 is the shared library's SONAME" \
  bash -c 'readelf -d "$1/libdot3image.so" | grep -q "Library soname: \[libdot3image\.so\.1\]"' _ "$libdir"

# A small C program through the README's two pkg-config lines: the shared form needs
# libdot3image.so.1 at run time; the static one, which names the archive (with the .so beside
# the .a, -ldot3image is the .so, left unused by --as-needed), does not.
cat > "$work/tiny.c" << 'C'
#include <dot3image/image.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  uint8_t* pixels = NULL;
  uint32_t width, height, components, format;
  if (argc < 2 || load_image(argv[1], &pixels, &width, &height, &components, &format) != IMAGE_OK) return 1;
  printf("%ux%u %u\n", width, height, components);
  free(pixels);
  return 0;
}
C
bmp_size=$(/usr/bin/python3 -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); print("%dx%d 3" % i.size)' \
  "$work/pictures/rgb24.bmp")
(cd "$work" && PKG_CONFIG_PATH=$pc_dir cc -std=c99 tiny.c -o tiny_shared $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs dot3image) &&
 PKG_CONFIG_PATH=$pc_dir cc -std=c99 tiny.c -o tiny_static $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags dot3image) \
   -Wl,--as-needed -l:libdot3image.a $(PKG_CONFIG_PATH=$pc_dir pkg-config --libs --static dot3image)) \
  > "$work/tiny.log" 2>&1 || sed 's/^/   /' "$work/tiny.log"
check "the shared form links libdot3image.so.1 and reads a picture with the unpacked library" \
  bash -c 'readelf -d "$1/tiny_shared" | grep -q "NEEDED.*\[libdot3image\.so\.1\]" &&
           [ "$(LD_LIBRARY_PATH=$2 "$1/tiny_shared" "$3")" = "$4" ] &&
           LD_LIBRARY_PATH=$2 ldd "$1/tiny_shared" | grep -q "libdot3image\.so\.1 => $2/"' \
  _ "$work" "$libdir" "$work/pictures/rgb24.bmp" "$bmp_size"
check "the static form needs no libdot3image.so and reads it too" \
  bash -c '! readelf -d "$1/tiny_static" | grep -q "libdot3image" && [ "$("$1/tiny_static" "$2")" = "$3" ]' \
  _ "$work" "$work/pictures/rgb24.bmp" "$bmp_size"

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
  check "it holds bin (dot3demo.exe, dot3demo-capture.exe, dot3demo-imgconv.exe), Textures, README.md and LICENSE" \
    listed bin/dot3demo.exe bin/dot3demo-capture.exe bin/dot3demo-imgconv.exe README.md LICENSE \
    Textures/{Font.png,Corona2.png,Fieldstone.dds,FieldstoneBump.png,wood.dds,WoodBump.png}
  check "and nothing else at its top" [ "$(ls "$zip_root" | tr '\n' ' ')" = "LICENSE README.md Textures bin " ]
  "$root/tests/stages/xvfb_run.sh" "$0" --zip-inside "$zip_root" "$work/wine"
  status=$?
  sed 's/^/   /' "$work/wine/stderr.txt" 2> /dev/null
  check "dot3demo-capture.exe from the unpacked .zip runs under Wine from another folder" [ $status -eq 0 ]
  check "it finds the archive's textures: no texture line, the frame of the Linux capture within 3/255" \
    bash -c '! grep -q texture "$1" && /usr/bin/python3 "$2" "$3" "$4" 3 99.9 1' _ "$work/wine/stderr.txt" \
    "$root/tests/stages/compare_frames.py" "$work/reference" "$work/wine"
fi
exit $failed
