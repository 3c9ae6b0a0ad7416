#!/bin/sh
# help_as.sh PROGRAM SHORT INSTALLED OPTION: PROGRAM's answer to OPTION (--help, --version) as
# help2man reads it, for the installed program: the usage and version lines name it INSTALLED
# where they say SHORT, a usage line's continuations are joined to it, and each further form
# of the command is an "or:" line.
program=$1 short=$2 installed=$3
shift 3
"$program" "$@" | awk -v short="$short" -v installed="$installed" '
  NR == 1 && index($0, short " ") == 1 { print installed substr($0, length(short) + 1); next }
  /^usage: / { sub(/^usage: [^ ]+/, "Usage: " installed); line = $0; usage = 1; next }
  usage && /^ +\[/ { sub(/^ +/, " "); line = line $0; next }
  usage && $1 == short { print line; sub(/^ +[^ ]+/, "   or: " installed); line = $0; next }
  usage { print line; usage = 0 }
  { print }
  END { if (usage) print line }'
