#!/bin/sh
# SPDX-License-Identifier: MIT
# Every function that the library's archive defines for its users to link is one that its
# installed headers declare: nm lists the archive's external functions, with the weak ones that
# an inline function of its own becomes when it is not inlined (those of the standard library's
# templates are no concern), and the headers must name each.
# Usage: library_symbols_test.sh NM ARCHIVE HEADER_FOLDER
set -eu
nm=$1
archive=$2
headers=$3

functions=$("$nm" -C --defined-only --extern-only "$archive" |
  sed -n -e 's/^[0-9a-f]* T //p' -e 's/^[0-9a-f]* W \(quorbel::\)/\1/p' | sort -u)
[ -n "$functions" ] || { echo "no functions in $archive"; exit 1; }

# Each function that is not one of the headers' is named; the status says whether any was.
echo "$functions" | {
  failed=0
  while IFS= read -r function; do
    # quorbel::ScoreName(std::basic_string_view<...>) names ScoreName.
    name=${function%%(*}
    name=${name##*::}
    case $function in
      quorbel::*) ;;
      *) echo "outside namespace quorbel: $function"; failed=1; continue ;;
    esac
    if ! grep -Eq "[^A-Za-z0-9_]$name\(" "$headers"/*.hpp; then
      echo "declared in no header of $headers: $function"
      failed=1
    fi
  done
  exit $failed
}
