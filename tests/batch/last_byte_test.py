#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Every byte from 80 to FF as a name's last byte (tests/data/last_byte_answers.txt) through
# quorbel-batch's line mode, from a pipe and from a file, plain and with --fold: the output bytes
# are the table's answers. Usage: last_byte_test.py QUORBEL_BATCH TABLE
import subprocess
import sys
import tempfile

batch, table = sys.argv[1:3]
rows = []
with open(table, encoding="ascii") as lines:
    for line in lines:
        if line.startswith("#") or not line.strip():
            continue
        name, *numbers = line.split()
        rows.append((bytes.fromhex(name), [int(n) for n in numbers]))


def answer(female, male, empty=False):
    if empty:  # a name that folding leaves empty has nothing but its line end
        return "\n"
    label = "m" if male > female else "w" if female > male else "n"
    return f"{label}\t{female}\t{male}\n"


names = b"".join(name + b"\n" for name, _ in rows)
failed = False
with tempfile.NamedTemporaryFile(suffix=".txt") as file:
    file.write(names)
    file.flush()
    for options, answers in (([], lambda n: answer(*n[0:2])),
                             (["--fold"], lambda n: answer(*n[2:4], empty=n[5] == 0))):
        expected = "".join(answers(numbers) for _, numbers in rows).encode()
        for source, given in (("a pipe", {"input": names}), ("a file", {"args": [file.name]})):
            run = subprocess.run([batch, "-s", *options, *given.get("args", [])],
                                 input=given.get("input"), capture_output=True, check=False)
            what = f"quorbel-batch -s {' '.join(options)} from {source}"
            if run.returncode != 0 or run.stdout != expected:
                got = run.stdout.splitlines(keepends=True)
                want = expected.splitlines(keepends=True)
                first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                             min(len(got), len(want)))
                shown = rows[first][0].hex() if first < len(rows) else "(end)"
                print(f"{what}: status {run.returncode}, first difference at name {shown}: "
                      f"{got[first:first + 1]} where {want[first:first + 1]} is due")
                failed = True
sys.exit(1 if failed else 0)
