#!/usr/bin/env bash
# symbols.sh PUBLIC LIBRARY...: fails when a LIBRARY (a static archive or a shared library)
# defines a global symbol that is none of these:
#   - a name listed in the file PUBLIC (the functions of the installed headers);
#   - a C++ name inside the library's namespace, image_detail (its functions, variables,
#     typeinfo and vtables);
#   - a weak definition of the C++ standard library's own (a template of std:: instantiated by
#     the library, or its typeinfo or vtable): libstdc++ declares those default-visible, every
#     object that uses one carries a weak copy, and the linker keeps one of them, so they
#     cannot clash with a host's names.
# Each library's symbols are read twice, as nm names them and demangled (nm -C).
set -euo pipefail
public=$1
shift
failed=0
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
for library in "$@"; do
  echo "nm -g --defined-only -C $library:"
  nm -g --defined-only -C "$library"
  nm -g --defined-only -P "$library" | awk 'NF >= 2 && length($2) == 1 { print $1, $2 }' | sort -u > "$lists/symbols"
  if ! grep -q . "$lists/symbols"; then
    echo "symbols: $library defines no global symbols (stripped?): nothing to check"
    failed=1
    continue
  fi
  # Demangled names contain spaces: they are paired with the raw ones line by line.
  cut -d' ' -f1 "$lists/symbols" | c++filt > "$lists/demangled"
  stray=$(paste -d'\t' "$lists/symbols" "$lists/demangled" | awk -F'\t' -v public="$public" '
    BEGIN { while ((getline name < public) > 0) allowed[name] = 1 }
    {
      split($1, raw, " "); name = raw[1]; type = raw[2]; plain = $2
      if (name in allowed) next
      sub(/^(typeinfo name|typeinfo|vtable|VTT|guard variable|TLS init function|TLS wrapper function) for /, "", plain)
      if (plain ~ /^image_detail::/) next
      head = plain; sub(/[<(].*/, "", head); n = split(head, words, " ")
      if (type ~ /^[WVvu]$/ && words[n] ~ /^std::/) next
      print "  " type " " $2 "  (" name ")"
    }')
  if [ -n "$stray" ]; then
    echo "symbols: $library defines global names outside the public set and image_detail:"
    echo "$stray"
    failed=1
  fi
done
exit $failed
