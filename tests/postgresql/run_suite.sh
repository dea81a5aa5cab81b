#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs inside pg_virtualenv. For a UTF8, a LATIN1 and an SQL_ASCII database: the regression
# suite (sql/ against expected/, by pg_regress), then every name of the names file that the
# database can hold through all four functions, compared with the library's answers.
# Usage: run_suite.sh SUITE_DIR WORK_DIR PG_CONFIG ANSWERS_PROGRAM NAMES_FILE
set -euo pipefail
suite=$1 work=$2 pg_config=$3 answers=$4 names=$5
bindir=$("$pg_config" --bindir)
pg_regress=$("$pg_config" --pkglibdir)/pgxs/src/test/regress/pg_regress
labels=male,female

# "\xNN" escapes stand for ill-formed bytes, which only SQL_ASCII takes; LATIN1 holds only the
# names whose characters are all below U+0100.
grep -v '\\x' "$names" >"$work/names.UTF8"
LC_ALL=C.UTF-8 grep -aP '^[\x{1}-\x{ff}]*$' "$work/names.UTF8" >"$work/names.LATIN1"
cp "$names" "$work/names.SQL_ASCII"

failed=()
for encoding in UTF8 LATIN1 SQL_ASCII; do
  database=quorbel_$encoding
  out=$work/$encoding
  mkdir "$out"
  if ! "$pg_regress" --bindir="$bindir" --inputdir="$suite" --outputdir="$out" \
    --schedule="$suite/schedule" --dbname="$database" --encoding="$encoding" --no-locale; then
    cat "$out/regression.diffs"
    failed+=("regression suite in $encoding")
  fi

  actual=$("$bindir/psql" -X -A -t -d "$database" -c 'SELECT getdatabaseencoding()')
  if [ "$actual" != "$encoding" ]; then
    failed+=("database $database is $actual, not $encoding")
    continue
  fi

  list=$work/names.$encoding
  # COPY's text format reads "\xNN" as the byte NN, as the names file means it.
  "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -d "$database" <<SQL
SET client_encoding = 'UTF8';
CREATE EXTENSION quorbel;
CREATE TABLE names (line integer GENERATED ALWAYS AS IDENTITY, name text);
\copy names (name) FROM '$list'
\copy (SELECT quorbel(name), quorbel_oestrogen(name), quorbel_testosteron(name), quorbel(name, '$labels') FROM names ORDER BY line) TO '$out/answers'
\copy (SELECT DISTINCT substring(line FROM '/\S*/quorbel\.so$') FROM regexp_split_to_table(pg_read_file('/proc/self/maps'), E'\n') AS line WHERE line LIKE '%/quorbel.so') TO '$out/module'
SQL
  # The server prefers the scratch folder, but would take an installed module as well.
  module=$(cat "$out/module")
  if [ "$module" != "$work/root$("$pg_config" --pkglibdir)/quorbel.so" ]; then
    failed+=("the server in $encoding loaded ${module:-no module}, not the one under test")
  fi
  "$answers" "$list" "$labels" >"$out/expected"
  if cmp -s "$out/expected" "$out/answers"; then
    echo "library answers in $encoding: $(wc -l <"$list") names, all equal"
  else
    echo "library answers in $encoding differ (name, library, database):"
    diff <(paste "$list" "$out/expected") <(paste "$list" "$out/answers") | head -40 || true
    failed+=("library answers in $encoding")
  fi
done

if ((${#failed[@]})); then
  printf 'postgresql test: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "postgresql test: regression suite and library answers equal in UTF8, LATIN1 and SQL_ASCII"
