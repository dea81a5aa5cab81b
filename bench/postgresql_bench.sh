#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The PostgreSQL extension's cost beside its floor, in one run on a throw-away server: a table
# of 1 million names (those of tests/data/names.txt, repeated, in a fixed random order), and
# SELECT count(quorbel(name)) against SELECT count(length(name)), the server's own function,
# with count(name) for the cost of the scan alone and the two-argument form beside them. Each
# query runs REPETITIONS times, the four interleaved; the fastest of each counts. Serial plans
# (no workers) and no JIT, so that the figures are the cost per row.
# In a UTF8 database, and in a LATIN1 one, where the extension converts the names' endings to
# UTF-8; an SQL_ASCII database holds the same names in UTF-8, which it scores unconverted, so
# its quorbel query is the LATIN1 one's floor. In LATIN1 the length query reads no character
# (one byte is one), so quorbel / length there is mostly the library's own cost per name.
# Fails when quorbel's query exceeds 1.5 times the length query in the UTF8 database, or 1.2
# times the unconverted one in LATIN1.
# Usage: bench/postgresql_bench.sh [BUILD_DIR [REPETITIONS]]   (default: build/release 15)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  work=$2 repetitions=$3
  queries=("count(name)" "count(length(name))" "count(quorbel(name))"
    "count(quorbel(name, 'male,female,neither'))")
  status=0
  printf '| database | query | fastest (ms) | per row (ns) | / length |\n|---|---|---|---|---|\n'
  declare -A quorbel_ms length_ms
  for encoding in UTF8 LATIN1 SQL_ASCII; do
    database=bench_${encoding,,}
    psql -X -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE $database TEMPLATE template0
      ENCODING '$encoding' LC_COLLATE 'C' LC_CTYPE 'C'"
    list=$work/names.UTF8
    [ "$encoding" = UTF8 ] || list=$work/names.LATIN1
    psql -X -q -v ON_ERROR_STOP=1 -d "$database" >/dev/null <<SQL
SET client_encoding = 'UTF8';
CREATE EXTENSION quorbel;
CREATE TEMP TABLE list (name text);
\copy list FROM '$list'
SELECT setseed(0.5);
CREATE TABLE names AS
  SELECT name FROM list, generate_series(1, 1000000 / (SELECT count(*) FROM list) + 1)
   ORDER BY random() LIMIT 1000000;
VACUUM (FREEZE, ANALYZE) names;
SQL
    {
      echo 'SET max_parallel_workers_per_gather = 0;'
      echo 'SET jit = off;'
      for query in "${queries[@]}"; do echo "SELECT $query FROM names;"; done  # warm-up
      printf '%s\n' '\timing on'
      for ((round = 0; round < repetitions; ++round)); do
        for query in "${queries[@]}"; do echo "SELECT $query FROM names;"; done
      done
    } | psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$database" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' \
      >"$work/times"
    best=()
    for ((i = 0; i < ${#queries[@]}; ++i)); do
      best[i]=$(awk -v n=${#queries[@]} -v i="$i" 'NR % n == (i + 1) % n' "$work/times" | sort -g | head -1)
    done
    quorbel_ms[$encoding]=${best[2]} length_ms[$encoding]=${best[1]}
    shown=$encoding
    [ "$encoding" = SQL_ASCII ] && shown="SQL_ASCII (LATIN1's names)"
    for ((i = 0; i < ${#queries[@]}; ++i)); do
      awk -v db="$shown" -v q="${queries[$i]}" -v t="${best[$i]}" -v l="${best[1]}" \
        'BEGIN { printf "| %s | `SELECT %s FROM names` | %.1f | %.1f | %.2f |\n", db, q, t, t * 1e6 / 1000000, t / l }'
    done
    if [ "$encoding" = UTF8 ] && awk -v t="${best[2]}" -v l="${best[1]}" 'BEGIN { exit !(t > 1.5 * l) }'; then
      echo "postgresql bench: quorbel's query takes more than 1.5 times the length query" >&2
      status=1
    fi
  done
  latin1=${quorbel_ms[LATIN1]} unconverted=${quorbel_ms[SQL_ASCII]} length=${length_ms[LATIN1]}
  awk -v t="$latin1" -v f="$unconverted" -v l="$length" 'BEGIN {
    printf "\nLATIN1 quorbel / length: %.2f, of which the same names unconverted: %.2f\n", t / l, f / l
    printf "LATIN1 quorbel / the same names unconverted: %.2f (goal: at most 1.2)\n", t / f }'
  if awk -v t="$latin1" -v f="$unconverted" 'BEGIN { exit !(t > 1.2 * f) }'; then
    echo "postgresql bench: converting LATIN1 names costs more than 1.2 times scoring them" >&2
    status=1
  fi
  exit $status
fi

build=$(realpath "${1:-build/release}")
repetitions=${2:-15}
pg_config=$(sed -n 's/^QUORBEL_PG_CONFIG:FILEPATH=//p' "$build/CMakeCache.txt")
[ -n "$pg_config" ] || { echo "postgresql bench: $build has no PostgreSQL extension" >&2; exit 1; }
version=$("$pg_config" --version | sed -E 's/^PostgreSQL ([0-9]+).*/\1/')

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cmake --build "$build" --target quorbel_postgresql >/dev/null
DESTDIR=$work/root cmake --install "$build" --component postgresql >/dev/null
# The names the databases can hold: no ill-formed bytes; for LATIN1, characters below U+0100.
grep -v '\\x' "$here/../tests/data/names.txt" >"$work/names.UTF8"
LC_ALL=C.UTF-8 grep -aP '^[\x{1}-\x{ff}]*$' "$work/names.UTF8" >"$work/names.LATIN1"

cd /
pg_virtualenv -t -v "$version" -o "extension_destdir=$work/root" -o shared_buffers=256MB \
  "$here/postgresql_bench.sh" --inside "$work" "$repetitions" | grep -v '^Creating\|^Dropping'
