#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorbel-batch over other encodings beside the same names in UTF-8, in one run: 10 million
# names drawn from tests/data/names.txt (fixed seed), those written with Latin-1's letters in
# UTF-8, Windows-1252 and ISO-8859-1, and the well-formed ones in UTF-8 and UTF-16 (with its
# byte order mark, no -e), each in line mode and as a one-column CSV; and -e auto on UTF-8 and
# Windows-1252, from a file and (UTF-8) from a pipe beside the same pipe without it. Times are
# the fastest of interleaved repetitions, output to /dev/null. With a second quorbel-batch (the
# one before these changes), well-formed UTF-8 runs beside it too. Then peak resident memory for
# a single line (and a single CSV field) of 1 GiB in each encoding, from a file and from a
# pipe, and of a 1 GiB line piped with -e auto.
# Usage: bench/batch_encodings.sh [build folder] [earlier quorbel-batch]
#        (default build folder: build/bench, from the bench preset)
set -euo pipefail
build=$(realpath "${1:-build/bench}")
earlier=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
batch=$build/quorbel-batch
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/peak_memory" "$here/peak_memory.c"

"$python" - "$here" "$work" <<'PY'
import random, sys
sys.path.insert(0, sys.argv[1])
from fixture_names import load_names
work = sys.argv[2]
names = load_names()
def text(name):
    try:
        return name.decode("utf-8")
    except UnicodeDecodeError:
        return None
plain = [t for t in map(text, names) if t and not any(c in t for c in ",\"\r\n")]
latin = [t for t in plain if all(ord(c) < 0x80 or 0xA0 <= ord(c) < 0x100 for c in t)]
for label, chosen in (("latin", latin), ("wellformed", plain)):
    picked = random.Random(20261222).choices(chosen, k=10_000_000)
    lines = "\n".join(picked) + "\n"
    csv = "name\n" + lines
    files = {"utf8": "utf-8", "utf16": "utf-16-le"} if label == "wellformed" else \
            {"utf8": "utf-8", "cp1252": "cp1252", "latin1": "latin-1"}
    for suffix, codec in files.items():
        mark = b"\xff\xfe" if codec == "utf-16-le" else b""
        for kind, content in (("txt", lines), ("csv", csv)):
            with open(f"{work}/{label}.{suffix}.{kind}", "wb") as f:
                f.write(mark + content.encode(codec))
PY

lines=$(wc -l <"$work/latin.utf8.txt")
for file in latin.cp1252 latin.latin1; do
  [ "$("$batch" -e WINDOWS-1252 "$work/$file.txt" | wc -l)" = "$lines" ] ||
    { echo "quorbel-batch lost lines of $file" >&2; exit 1; }
done
cmp <("$batch" "$work/latin.utf8.txt") <("$batch" -e ISO-8859-1 "$work/latin.latin1.txt") ||
  { echo "ISO-8859-1 answers differ from UTF-8's" >&2; exit 1; }
cmp <("$batch" -c name "$work/wellformed.utf8.csv") <("$batch" -c name "$work/wellformed.utf16.csv" | tail -c +4) ||
  { echo "UTF-16 answers differ from UTF-8's" >&2; exit 1; }
echo "input: $lines names; Latin-1 letters: $(stat -c %s "$work/latin.utf8.txt") bytes in UTF-8;" \
  "well-formed: $(stat -c %s "$work/wellformed.utf8.txt") bytes in UTF-8," \
  "$(stat -c %s "$work/wellformed.utf16.txt") in UTF-16"

status=0
"$python" - "$batch" "$work" "$earlier" <<'PY' || status=1
import subprocess, sys
import time
batch, work, earlier = sys.argv[1:4]
runs = {}
for kind, options in (("lines", []), ("CSV", ["-c", "name"])):
    suffix = "txt" if kind == "lines" else "csv"
    runs[f"{kind}: UTF-8"] = [batch, *options, f"{work}/latin.utf8.{suffix}"]
    runs[f"{kind}: -e WINDOWS-1252"] = [batch, *options, "-e", "WINDOWS-1252", f"{work}/latin.cp1252.{suffix}"]
    runs[f"{kind}: -e ISO-8859-1"] = [batch, *options, "-e", "ISO-8859-1", f"{work}/latin.latin1.{suffix}"]
    runs[f"{kind}: UTF-8, all scripts"] = [batch, *options, f"{work}/wellformed.utf8.{suffix}"]
    runs[f"{kind}: UTF-16 (mark)"] = [batch, *options, f"{work}/wellformed.utf16.{suffix}"]
    # -e auto: the file checked whole first, or a pipe kept until its end (a temporary file).
    runs[f"{kind}: -e auto, UTF-8"] = [batch, *options, "-e", "auto", f"{work}/latin.utf8.{suffix}"]
    runs[f"{kind}: -e auto, Windows-1252"] = [batch, *options, "-e", "auto", f"{work}/latin.cp1252.{suffix}"]
    piped = 'cat "$1" | exec "$0" "${@:2}"'
    runs[f"{kind}: UTF-8, pipe"] = ["bash", "-c", piped, batch, f"{work}/latin.utf8.{suffix}", *options]
    runs[f"{kind}: -e auto, UTF-8, pipe"] = ["bash", "-c", piped, batch, f"{work}/latin.utf8.{suffix}", *options, "-e", "auto"]
    if earlier:
        runs[f"{kind}: UTF-8, earlier"] = [earlier, *options, f"{work}/latin.utf8.{suffix}"]
        runs[f"{kind}: all scripts, earlier"] = [earlier, *options, f"{work}/wellformed.utf8.{suffix}"]
best = {name: float("inf") for name in runs}
for _ in range(9):
    for name, command in runs.items():
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        best[name] = min(best[name], time.perf_counter() - start)
print(f"{'run':30} {'seconds':>8} {'ns/name':>8}")
for name, seconds in best.items():
    print(f"{name:30} {seconds:8.3f} {seconds / 1e7 * 1e9:8.1f}")
goals = []
for kind in ("lines", "CSV"):
    goals += [(f"{kind}: -e WINDOWS-1252", f"{kind}: UTF-8", 1.5),
              (f"{kind}: -e ISO-8859-1", f"{kind}: UTF-8", 1.5),
              (f"{kind}: UTF-16 (mark)", f"{kind}: UTF-8, all scripts", 3.0),
              (f"{kind}: -e auto, UTF-8", f"{kind}: UTF-8", 1.2),
              (f"{kind}: -e auto, Windows-1252", f"{kind}: -e WINDOWS-1252", 1.2),
              (f"{kind}: -e auto, UTF-8, pipe", f"{kind}: UTF-8, pipe", 2.0)]
    if earlier:
        # No slower than before; the margin is the spread of repeated runs here.
        goals += [(f"{kind}: UTF-8", f"{kind}: UTF-8, earlier", 1.05),
                  (f"{kind}: UTF-8, all scripts", f"{kind}: all scripts, earlier", 1.05)]
ok = True
for run, base, limit in goals:
    ratio = best[run] / best[base]
    met = ratio <= limit
    ok = ok and met
    print(f"{run} / {base}: {ratio:.2f} (goal: at most {limit}){'' if met else '  MISSED'}")
sys.exit(0 if ok else 1)
PY

# Peak resident memory (KiB); the goal is 16 MiB whatever the input.
peak() {
  local label=$1
  shift
  local kib faults
  read -r kib faults < <("$@" 2>&1 >/dev/null)
  printf '%-46s %8s KiB\n' "$label" "$kib"
  [ "$kib" -le 16384 ] || { echo "  over 16 MiB" >&2; status=1; }
}
# 1 GiB of one character in an encoding, to standard output.
gibibyte() {
  "$python" - "$1" "$2" <<'PY'
import sys
unit = {"utf8": b"a", "cp1252": b"\xe9", "latin1": b"\xe9", "utf16": b"a\x00"}[sys.argv[1]]
prefix = bytes.fromhex(sys.argv[2]) if len(sys.argv) > 2 else b""
chunk = unit * ((1 << 20) // len(unit))
out = sys.stdout.buffer
out.write(prefix)
for _ in range(1024):
    out.write(chunk)
PY
}
for encoding in utf8 cp1252 latin1 utf16; do
  case $encoding in
    utf8) options=() head='' ;;
    cp1252) options=(-e WINDOWS-1252) head='' ;;
    latin1) options=(-e ISO-8859-1) head='' ;;
    utf16) options=() head=fffe ;;
  esac
  gibibyte "$encoding" "$head" >"$work/line"
  peak "$encoding: one 1 GiB line (file, threads)" "$work/peak_memory" "$batch" "${options[@]}" "$work/line"
  peak "$encoding: one 1 GiB line (pipe)" "$work/peak_memory" "$batch" "${options[@]}" < <(cat "$work/line")
  # The CSV field after a header "n" and a line feed in the same encoding.
  case $encoding in utf16) field=fffe6e000a00 ;; *) field=6e0a ;; esac
  { gibibyte "$encoding" "$field"; } >"$work/field.csv"
  rm "$work/line"
  peak "$encoding: one 1 GiB CSV field (file, threads)" "$work/peak_memory" "$batch" "${options[@]}" -c n "$work/field.csv"
  peak "$encoding: one 1 GiB CSV field (pipe)" "$work/peak_memory" "$batch" "${options[@]}" -c n < <(cat "$work/field.csv")
  rm "$work/field.csv"
done
# -e auto keeps a pipe until its end, in a temporary file past the first few MiB.
peak "utf8: one 1 GiB line, -e auto (pipe)" "$work/peak_memory" "$batch" -e auto \
  < <(gibibyte utf8 "")

[ "$status" = 0 ] && echo "every goal is met" || echo "a goal is missed"
exit "$status"
