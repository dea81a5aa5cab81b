#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole cost of one run of quorbel beside its floor: a minimal static C program that
# writes the same bytes with one write call. Counts instructions with callgrind and measures
# peak memory, for the verdict, the usage text and a run with labels.
# Usage: bench/process_cost.sh [path/to/quorbel]   (default: build/release/quorbel)
set -euo pipefail
quorbel=$(realpath "${1:-build/release/quorbel}")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/peak_memory" "$here/peak_memory.c"

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}

# The floor program for an output: the bytes as a C array, written in one call.
floor_program() {
  local output=$1 binary=$2
  {
    echo '#include <unistd.h>'
    echo 'static const char output[] = {'
    od -An -tx1 -v "$output" | sed 's/\([0-9a-f][0-9a-f]\)/0x\1,/g'
    echo '};'
    echo 'int main(void) { return write(1, output, sizeof output) < 0; }'
  } >"$work/floor.c"
  cc -O2 -static -o "$binary" "$work/floor.c"
}

status=0
echo "Ir: instructions executed; KiB/faults: peak resident memory and minor page faults"
printf '%-34s %12s %12s %7s %16s %16s\n' "run" "quorbel Ir" "floor Ir" "ratio" \
  "quorbel KiB/faults" "floor KiB/faults"
while IFS= read -r line; do
  read -ra arguments <<<"$line"
  "$quorbel" "${arguments[@]}" >"$work/output"
  floor_program "$work/output" "$work/floor"
  cmp -s "$work/output" <("$work/floor") || { echo "the floor program's output differs" >&2; exit 1; }

  ours=$(instructions "$quorbel" "${arguments[@]}")
  theirs=$(instructions "$work/floor")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
  read -r our_kib our_faults < <("$work/peak_memory" "$quorbel" "${arguments[@]}" 2>&1 >/dev/null)
  read -r floor_kib floor_faults < <("$work/peak_memory" "$work/floor" 2>&1 >/dev/null)
  printf '%-34s %12s %12s %7s %16s %16s\n' "quorbel ${line:-(no arguments)}" "$ours" "$theirs" \
    "$ratio" "$our_kib/$our_faults" "$floor_kib/$floor_faults"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.10) }' || status=1
done <<'RUNS'
-n Kirsten

-n Otto -g male,female,device
RUNS
[ "$status" = 0 ] && echo "every run is within 1.10 times its floor" || echo "a run exceeds 1.10 times its floor"
exit "$status"
