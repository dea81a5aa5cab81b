#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one SQL script in the sqlite3 shell, as a user would, and compares the bytes of its
# standard output, standard error and exit status with the expected ones.
# Usage: shell_test.sh SQLITE3 MODULE CASE STATUS
#   MODULE: the extension's path without ".so", as a user gives it to .load;
#   CASE: path/to/name, for name.sql (where @MODULE@ stands for MODULE), name.out and name.err
#   (no name.err: nothing on standard error); STATUS: the expected exit status.
# QUORBEL_SQLITE3_PRELOAD, when set, is preloaded into the shell alone (a sanitizer's runtime,
# for a module built with it).
set -euo pipefail
sqlite3=$1 module=$2 case=$3 status=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sed "s|@MODULE@|$module|g" "$case.sql" >"$work/script.sql"
[[ -e $case.err ]] && cp "$case.err" "$work/expected.err" || : >"$work/expected.err"
shell=("$sqlite3")
[[ -n ${QUORBEL_SQLITE3_PRELOAD:-} ]] && shell=(env "LD_PRELOAD=$QUORBEL_SQLITE3_PRELOAD" "$sqlite3")
got=0
(cd "$work" && "${shell[@]}" -batch :memory: <script.sql >out 2>err) || got=$?

failed=0
diff -u --text --label expected --label got "$case.out" "$work/out" || failed=1
diff -u --text --label "expected stderr" --label "got stderr" "$work/expected.err" "$work/err" ||
  failed=1
if [[ $got != "$status" ]]; then
  echo "exit status $got, expected $status"
  failed=1
fi
exit "$failed"
