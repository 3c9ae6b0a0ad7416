#!/bin/sh
# public_archive.sh LD OBJCOPY READELF AR INPUT.a OUTPUT.a HEADER...
# The static library as outside programs get it: every object of INPUT.a joined into one, in
# which only the functions the HEADERs declare (their *_API declarations) stay global, as weak
# aliases; everything else the library defines with hidden visibility becomes local. The
# library's own calls to a public function go to a local copy of its name, so a program that
# defines a function of the same name (its own load_png, say) keeps it for its own calls and
# the library keeps its reader for load_image.
set -eu
ld=$1 objcopy=$2 readelf=$3 ar=$4 input=$5 output=$6
shift 6
work=$output.parts
rm -rf "$work"
mkdir -p "$work"

for header in "$@"; do
  grep -v '#define' "$header" | grep -o '[A-Z0-9_]*_API [^(]*(' | sed 's/.*[ *]\([A-Za-z_0-9]*\)($/\1/'
done | sort -u > "$work/public.txt"
[ -s "$work/public.txt" ] || { echo "public_archive.sh: no public functions in $*" >&2; exit 1; }

"$ld" -r -o "$work/joined.o" --whole-archive "$input"

# Each public name, definition and references alike, becomes the local-to-be internal name.
sed 's/.*/& __dot3image_&/' "$work/public.txt" > "$work/rename.txt"
"$objcopy" --redefine-syms="$work/rename.txt" "$work/joined.o" "$work/renamed.o"

# The public names come back as weak aliases of the internal ones (same section and offset).
"$readelf" -SW "$work/renamed.o" | sed -n 's/^ *\[ *\([0-9]*\)\] \([^ ]*\) .*/\1 \2/p' > "$work/sections.txt"
"$readelf" -sW "$work/renamed.o" | awk '$8 ~ /^__dot3image_/ && $7 ~ /^[0-9]+$/ { print $8, $7, $2 }' |
  while read -r internal index value; do
    section=$(awk -v i="$index" '$1 == i { print $2 }' "$work/sections.txt")
    if [ "$(awk -v s="$section" '$2 == s' "$work/sections.txt" | wc -l)" -ne 1 ]; then
      echo "public_archive.sh: $internal lies in $section, a section name the object holds more than once" >&2
      exit 1
    fi
    echo "--add-symbol ${internal#__dot3image_}=$section:0x$value,weak,function"
    echo "--localize-symbol=$internal"
  done > "$work/aliases.txt"
[ "$(grep -c add-symbol "$work/aliases.txt")" -eq "$(wc -l < "$work/public.txt")" ] ||
  { echo "public_archive.sh: not every public function is defined in $input" >&2; exit 1; }
# shellcheck disable=SC2046
"$objcopy" --localize-hidden $(cat "$work/aliases.txt") "$work/renamed.o" "$work/dot3image.o"

rm -f "$output"
"$ar" rcs "$output" "$work/dot3image.o"
