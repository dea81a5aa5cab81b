#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorbel-batch beside its floor, in one run: 10 million names drawn from tests/data/names.txt
# (fixed seed), answered in line mode, with -s, and as a one-column CSV, each also with
# --fold (beside the same run without it); the floor
# (bench/batch_floor.c) reads the same input with the same I/O and writes "x" for every line.
# Times are the fastest of interleaved repetitions, output to /dev/null; also on one core and
# on two (taskset), to show what the threads buy. Then peak resident memory for each
# mode and for a single line (and a single CSV field) of 1 GiB.
# Given an earlier build too (of an older commit, say), its quorbel-batch is run beside this
# one's on the same input: the same output bytes, and CSV / lines of each as the median of
# alternating pairs of runs (one line-mode run, then one CSV run).
# Usage: bench/batch_throughput.sh [build folder [earlier build folder]]
#   (default: build/bench, from the bench preset)
set -euo pipefail
build=$(realpath "${1:-build/bench}")
earlier=${2:+$(realpath "$2")/quorbel-batch}
here=$(cd "$(dirname "$0")" && pwd)
batch=$build/quorbel-batch
floor=$build/batch_floor
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/peak_memory" "$here/peak_memory.c"

# The input: names as the fixture decodes them ("\xNN" is the byte NN), one a line, and the
# same names as CSV with a header, quoted where RFC 4180 needs it.
"$python" - "$here" "$work" <<'PY'
import random, sys
sys.path.insert(0, sys.argv[1])
from fixture_names import load_names
work = sys.argv[2]
names = [n for n in load_names() if b"\n" not in n]
chosen = random.Random(20261222).choices(names, k=10_000_000)
def field(n):
    if any(c in n for c in (b",", b'"', b"\r", b"\n")):
        return b'"' + n.replace(b'"', b'""') + b'"'
    return n
with open(f"{work}/names.txt", "wb") as f:
    f.write(b"\n".join(chosen) + b"\n")
with open(f"{work}/names.csv", "wb") as f:
    f.write(b"name\n" + b"\n".join(field(n) for n in chosen) + b"\n")
PY

lines=$(wc -l <"$work/names.txt")
[ "$("$floor" "$work/names.txt" | wc -l)" = "$lines" ] || { echo "the floor lost lines" >&2; exit 1; }
[ "$("$batch" "$work/names.txt" | wc -l)" = "$lines" ] || { echo "quorbel-batch lost lines" >&2; exit 1; }
echo "input: $lines names, $(stat -c %s "$work/names.txt") bytes; CSV $(stat -c %s "$work/names.csv") bytes"

status=0
"$python" - "$floor" "$batch" "$work" <<'PY' || status=1
import os, subprocess, sys, time
floor, batch, work = sys.argv[1:4]
cores = len(os.sched_getaffinity(0))
runs = {
    "floor": [floor, f"{work}/names.txt"],
    "lines, 1 core": ["taskset", "-c", "0", batch, f"{work}/names.txt"],
    "lines, 2 cores": ["taskset", "-c", "0,1", batch, f"{work}/names.txt"],
    f"lines, {cores} cores": [batch, f"{work}/names.txt"],
    "-s, 1 core": ["taskset", "-c", "0", batch, "-s", f"{work}/names.txt"],
    "scores (-s)": [batch, "-s", f"{work}/names.txt"],
    "CSV, 1 core": ["taskset", "-c", "0", batch, "-c", "name", f"{work}/names.csv"],
    "CSV, 2 cores": ["taskset", "-c", "0,1", batch, "-c", "name", f"{work}/names.csv"],
    "CSV (-c name)": [batch, "-c", "name", f"{work}/names.csv"],
    "CSV with -s": [batch, "-c", "name", "-s", f"{work}/names.csv"],
    "lines --fold": [batch, "--fold", f"{work}/names.txt"],
    "CSV --fold": [batch, "-c", "name", "--fold", f"{work}/names.csv"],
    "CSV -w --fold": [batch, "-c", "name", "-w", "--fold", f"{work}/names.csv"],
}
best = {name: float("inf") for name in runs}
for _ in range(7):
    for name, command in runs.items():
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        best[name] = min(best[name], time.perf_counter() - start)
print(f"{'run':18} {'seconds':>8} {'ns/name':>8} {'x floor':>8}")
for name, seconds in best.items():
    print(f"{name:18} {seconds:8.3f} {seconds / 1e7 * 1e9:8.1f} {seconds / best['floor']:8.2f}")
lines = f"lines, {cores} cores"
print(f"CSV / lines on 1 core: {best['CSV, 1 core'] / best['lines, 1 core']:.2f}, "
      f"on 2 cores: {best['CSV, 2 cores'] / best['lines, 2 cores']:.2f}")
print(f"CSV with -s / scores (-s): {best['CSV with -s'] / best['scores (-s)']:.2f}")
goals = [(lines, "floor", 3.0), ("scores (-s)", "floor", 4.0), ("CSV (-c name)", lines, 1.5),
         ("lines --fold", lines, 1.3), ("CSV --fold", "CSV (-c name)", 1.3)]
ok = True
for run, base, limit in goals:
    ratio = best[run] / best[base]
    met = ratio <= limit
    ok = ok and met
    print(f"{run} / {base}: {ratio:.2f} (goal: at most {limit}){'' if met else '  MISSED'}")
sys.exit(0 if ok else 1)
PY

# This build beside the earlier one: output bytes first, then CSV / lines of each, the builds
# taking turns to go first.
if [ -n "$earlier" ]; then
  for options in "" "-s" "-c name" "-c name -s"; do
    input=$work/names.txt
    [[ $options == -c* ]] && input=$work/names.csv
    # shellcheck disable=SC2086
    cmp -s <("$batch" $options "$input") <("$earlier" $options "$input") ||
      { echo "output differs from the earlier build's with '$options'" >&2; status=1; }
  done
  "$python" - "$earlier" "$batch" "$work" <<'PY' || status=1
import os, statistics, subprocess, sys, time
builds = {"earlier": sys.argv[1], "this": sys.argv[2]}
work = sys.argv[3]
cores = {f"{len(os.sched_getaffinity(0))} cores": [], "1 core": ["taskset", "-c", "0"]}
def seconds(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start
rounds = 21
times = {(build, core): {"lines": [], "CSV": [], "ratio": []} for core in cores for build in builds}
for round in range(rounds):
    order = list(builds) if round % 2 == 0 else list(reversed(builds))
    for core, prefix in cores.items():
        for build in order:
            lines = seconds(prefix + [builds[build], f"{work}/names.txt"])
            csv = seconds(prefix + [builds[build], "-c", "name", f"{work}/names.csv"])
            runs = times[(build, core)]
            runs["lines"].append(lines)
            runs["CSV"].append(csv)
            runs["ratio"].append(csv / lines)
print(f"{'build':18} {'lines s':>8} {'CSV s':>8} {'CSV / lines':>12}   (medians of {rounds} pairs)")
for (build, core), runs in times.items():
    print(f"{build + ', ' + core:18} {statistics.median(runs['lines']):8.3f}"
          f" {statistics.median(runs['CSV']):8.3f} {statistics.median(runs['ratio']):12.2f}")
PY
fi

# Peak resident memory (KiB) and minor page faults; the goal is 16 MiB whatever the input.
peak() {
  local label=$1
  shift
  local kib faults
  # The measure is the last line on standard error, after the program's own messages.
  read -r kib faults < <("$@" 2>&1 >/dev/null | tail -n 1)
  printf '%-40s %8s KiB %8s faults\n' "$label" "$kib" "$faults"
  [ "$kib" -le 16384 ] || { echo "  over 16 MiB" >&2; status=1; }
}
gib=$((1024 * 1024 * 1024))
peak "floor" "$work/peak_memory" "$floor" "$work/names.txt"
peak "lines" "$work/peak_memory" "$batch" "$work/names.txt"
peak "scores (-s)" "$work/peak_memory" "$batch" -s "$work/names.txt"
peak "CSV with -s" "$work/peak_memory" "$batch" -c name -s "$work/names.csv"
head -c "$gib" /dev/zero | tr '\0' 'a' >"$work/line"
peak "one 1 GiB line (file, threads)" "$work/peak_memory" "$batch" -s "$work/line"
{ printf 'name\n'; cat "$work/line"; printf '\n'; } >"$work/field.csv"
rm "$work/line"
peak "one 1 GiB CSV field (file, threads)" "$work/peak_memory" "$batch" -c name "$work/field.csv"
rm "$work/field.csv"
peak "one 1 GiB line (pipe)" "$work/peak_memory" "$batch" -s \
  < <(head -c "$gib" /dev/zero | tr '\0' 'a')
peak "one 1 GiB quoted CSV field (pipe)" "$work/peak_memory" "$batch" -c name \
  < <(printf 'name\n"'; head -c "$gib" /dev/zero | tr '\0' '\n'; printf 'Anna"\n')
peak "one 1 GiB unquoted CSV field (pipe)" "$work/peak_memory" "$batch" -c name \
  < <(printf 'name\n'; head -c "$gib" /dev/zero | tr '\0' 'a'; printf '\n')
# Folding keeps the name's end before white space of any length.
peak "1 GiB of spaces after a name, --fold (pipe)" "$work/peak_memory" "$batch" --fold \
  < <(printf 'Anna'; head -c "$gib" /dev/zero | tr '\0' ' '; printf '\n')
peak "a 1 GiB first word, -w --fold, CSV (pipe)" "$work/peak_memory" "$batch" -c name -w --fold \
  < <(printf 'name\n'; head -c "$gib" /dev/zero | tr '\0' 'A'; printf ' Schmidt\n')

[ "$status" = 0 ] && echo "every goal is met" || echo "a goal is missed"
exit "$status"
