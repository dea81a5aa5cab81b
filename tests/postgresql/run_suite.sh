#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs inside pg_virtualenv. In a UTF8, a LATIN1, a WIN1252 and an SQL_ASCII database: the
# regression suite (sql/ against expected/, by pg_regress). Then in those and in a database of
# every other single-byte encoding the server has: every name of the names file that the
# database can hold, and in the single-byte ones every byte in names built around it, through
# all four functions, compared with the library's answers; and a byte without UTF-8 gives the
# server's own conversion error, as converting the name does.
# Usage: run_suite.sh SUITE_DIR WORK_DIR PG_CONFIG ANSWERS_PROGRAM NAMES_FILE
set -euo pipefail
suite=$1 work=$2 pg_config=$3 answers=$4 names=$5
bindir=$("$pg_config" --bindir)
pg_regress=$("$pg_config" --pkglibdir)/pgxs/src/test/regress/pg_regress
labels=male,female
psql() { "$bindir/psql" -X -q -v ON_ERROR_STOP=1 "$@"; }

# "\xNN" escapes stand for ill-formed bytes, which only SQL_ASCII takes.
grep -v '\\x' "$names" >"$work/names.UTF8"
cp "$names" "$work/names.SQL_ASCII"

failed=()
for encoding in UTF8 LATIN1 WIN1252 SQL_ASCII; do
  out=$work/$encoding
  mkdir "$out"
  if ! "$pg_regress" --bindir="$bindir" --inputdir="$suite" --outputdir="$out" \
    --schedule="$suite/schedule" --dbname="quorbel_$encoding" --encoding="$encoding" --no-locale; then
    cat "$out/regression.diffs"
    failed+=("regression suite in $encoding")
  fi
done

mapfile -t single_byte < <(psql -A -t -d postgres -c "SELECT pg_encoding_to_char(code)
  FROM generate_series(1, 63) AS code
 WHERE pg_encoding_to_char(code) NOT IN ('', 'SQL_ASCII') AND pg_encoding_max_length(code) = 1
 ORDER BY code")
((${#single_byte[@]} >= 27)) || failed+=("the server lists ${#single_byte[@]} single-byte encodings")

for encoding in UTF8 SQL_ASCII "${single_byte[@]}"; do
  database=quorbel_$encoding
  out=$work/$encoding
  if [ ! -d "$out" ]; then
    mkdir "$out"
    "$bindir/createdb" -T template0 -E "$encoding" --locale=C "$database"
  fi
  actual=$(psql -A -t -d "$database" -c 'SELECT getdatabaseencoding()')
  if [ "$actual" != "$encoding" ]; then
    failed+=("database $database is $actual, not $encoding")
    continue
  fi

  if [ -f "$work/names.$encoding" ]; then
    # COPY's text format reads "\xNN" as the byte NN, as the names file means it.
    cp "$work/names.$encoding" "$out/names"
    load="SET client_encoding = 'UTF8';
\\copy names (name) FROM '$out/names'"
  else
    # The server's conversion decides which names the encoding can hold: the file's bytes come
    # in unconverted, then each name that converts from UTF-8. Then each byte that converts to
    # UTF-8, alone, beside ASCII and in every place of an ending of up to nine characters, some
    # scoring: the extension converts a name's last characters only, up to eight bytes of them.
    # The bytes without UTF-8 are kept for the errors.
    load="SET client_encoding = '$encoding';
CREATE TEMP TABLE utf8 (line integer GENERATED ALWAYS AS IDENTITY, bytes bytea);
\\copy utf8 (bytes) FROM '$work/names.UTF8'
CREATE TEMP TABLE unconverted (byte text);
DO \$\$
DECLARE
  bytes bytea;
  name text;
BEGIN
  FOR bytes IN SELECT u.bytes FROM utf8 AS u ORDER BY u.line LOOP
    BEGIN
      INSERT INTO names (name) VALUES (convert_from(bytes, 'UTF8'));
    EXCEPTION WHEN untranslatable_character THEN
    END;
  END LOOP;
  FOR byte IN 128..255 LOOP
    name := convert_from(set_byte('\\x00'::bytea, 0, byte), getdatabaseencoding());
    BEGIN
      PERFORM convert_to(name, 'UTF8');
      INSERT INTO names (name)
        SELECT replace(pattern, '_', name)
          FROM unnest(ARRAY['_', '_a', 'a_', '__', '___', '____', '_____', '______', '_______',
                            '________', '_________', 'Bj_rn', 'S_ren', '_nke', 'Kirst_n',
                            '_irsten', 'K_rsten', '_bcdef', 'ab_cdefgh', '_abcdefg', 'Anna_',
                            'a_b_c_d_', '_' || repeat('a', 100)]) AS pattern;
    EXCEPTION WHEN untranslatable_character THEN
      INSERT INTO unconverted VALUES (name);
    END;
  END LOOP;
END
\$\$;
-- Before the name, after it, and in a name too long for the stack.
CREATE TEMP TABLE failures AS
  SELECT name, quorbel_failure(query, name) AS extension,
         quorbel_failure('SELECT convert_to(\$1, ''UTF8'')', name) AS server
    FROM (SELECT byte || 'Anna' FROM unconverted UNION ALL SELECT 'Anna' || byte FROM unconverted
          UNION ALL SELECT byte || repeat('a', 100) FROM unconverted) AS names (name),
         unnest(ARRAY['SELECT quorbel(\$1)', 'SELECT quorbel(\$1, ''a,b'')',
                      'SELECT quorbel_oestrogen(\$1)', 'SELECT quorbel_testosteron(\$1)']) AS query;
SET client_encoding = 'UTF8';
\\copy (SELECT count(*) FILTER (WHERE extension = server AND server LIKE '22P05:%'), count(*) FROM failures) TO '$out/failures'
\\copy (SELECT encode(convert_to(name, getdatabaseencoding()), 'hex'), extension, server FROM failures WHERE extension IS DISTINCT FROM server OR server NOT LIKE '22P05:%') TO '$out/wrong failures'
\\copy (SELECT name FROM names ORDER BY line) TO '$out/names'"
  fi
  psql -d "$database" <<SQL
CREATE EXTENSION quorbel;
CREATE TABLE names (line integer GENERATED ALWAYS AS IDENTITY, name text);
CREATE FUNCTION quorbel_failure(query text, name text) RETURNS text LANGUAGE plpgsql AS \$\$
BEGIN
  EXECUTE query USING name;
  RETURN 'none';
EXCEPTION WHEN OTHERS THEN
  RETURN SQLSTATE || ': ' || SQLERRM;
END
\$\$;
$load
\\copy (SELECT quorbel(name), quorbel_oestrogen(name), quorbel_testosteron(name), quorbel(name, '$labels') FROM names ORDER BY line) TO '$out/answers'
\\copy (SELECT DISTINCT substring(line FROM '/\S*/quorbel\.so$') FROM regexp_split_to_table(pg_read_file('/proc/self/maps'), E'\n') AS line WHERE line LIKE '%/quorbel.so') TO '$out/module'
SQL
  # The server prefers the scratch folder, but would take an installed module as well.
  module=$(cat "$out/module")
  if [ "$module" != "$work/root$("$pg_config" --pkglibdir)/quorbel.so" ]; then
    failed+=("the server in $encoding loaded ${module:-no module}, not the one under test")
  fi
  "$answers" "$out/names" "$labels" >"$out/expected"
  summary="$(wc -l <"$out/names") names"
  if ! cmp -s "$out/expected" "$out/answers"; then
    echo "library answers in $encoding differ (name, library, database):"
    diff <(paste "$out/names" "$out/expected") <(paste "$out/names" "$out/answers") | head -40 || true
    failed+=("library answers in $encoding")
  fi
  if [ -f "$out/failures" ]; then
    read -r same total <"$out/failures"
    summary+=", $((total / 12)) bytes without UTF-8"
    if [ "$same" != "$total" ]; then
      echo "errors in $encoding that are not the server's conversion error (name, extension, server):"
      head -20 "$out/wrong failures"
      failed+=("errors in $encoding")
    fi
  fi
  echo "library answers in $encoding: $summary"
done

if ((${#failed[@]})); then
  printf 'postgresql test: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "postgresql test: regression suite in UTF8, LATIN1, WIN1252 and SQL_ASCII, library answers" \
  "equal in those and every other single-byte encoding (${#single_byte[@]} of them)"
