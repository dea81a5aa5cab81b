#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Interrupts a long quorbel_label() call (long names, fold = TRUE) with SIGINT from another
# process, round after round: each call must end as interrupted, well before it could finish,
# and the rounds must leave neither the R heap nor the process grown (a leak of what an
# interrupted call had allocated would add up over the rounds). How fast a call answers the
# signal is measured by bench/r_bench.R, not here.
# Usage: interrupt_test.sh RSCRIPT LIBRARY CHILD_SCRIPT
set -euo pipefail
rscript=$1 library=$2 child=$3
fail() { echo "R interrupt test: $*" >&2; exit 1; }
rounds=20
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null || true' EXIT
mkfifo "$work/out"
"$rscript" --vanilla "$child" "$library" "$rounds" >"$work/out" 2>"$work/err" &
pid=$!
exec 3<"$work/out"
for ((round = 1; round <= rounds; round++)); do
  read -r -t 60 line <&3 || fail "no call started in round $round: $(cat "$work/err")"
  [ "$line" = "calling $round" ] || fail "round $round: read '$line'"
  # Well inside the call, which would take minutes.
  sleep 0.3
  kill -INT "$pid"
  # Generous: the call answers within half a second (the benchmark measures it), and minutes
  # without the checks.
  read -r -t 20 line <&3 || fail "round $round: no answer 20 s after SIGINT"
  [ "$line" = "interrupted $round" ] || fail "round $round: read '$line' after SIGINT"
done
read -r -t 60 line <&3 || fail "no memory report: $(cat "$work/err")"
wait "$pid" || fail "the R process exited with status $?: $(cat "$work/err")"
pid=
read -r word heap rss <<<"$line"
[ "$word" = grew ] || fail "read '$line'"
# Each interrupted call had allocated its answer (800 kB): a leak over the rounds after the
# first would show as megabytes.
((heap < 1000000)) || fail "the R heap grew by $heap bytes over $((rounds - 1)) interrupted calls"
((rss < 4000000)) || fail "the process grew by $rss bytes over $((rounds - 1)) interrupted calls"
echo "R interrupt test: $rounds calls interrupted; after the first, the heap grew by $heap bytes, the process by $rss"
