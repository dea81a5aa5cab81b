#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Times the quorbel Python package beside its floor, in one run.

quorbel.labels over a list of names against the pure-Python floor [len(n) for n in names],
with every name its own str object, as when read from a file; then the per-name cost of
quorbel.label in a Python loop and of quorbel.labels on a pandas Series. Each figure is the
fastest of the repetitions, which are interleaved so that a slow spell of the machine hits all
of them alike. Run it with the interpreter that has quorbel installed.
"""
import argparse
import gc
import os
import random
import sys
import time

import quorbel

from fixture_names import NAMES_FILE, load_names


def timed(function, results):
    gc.collect()
    start = time.perf_counter()
    function()
    results.append(time.perf_counter() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=1_000_000, help="names (1,000,000)")
    parser.add_argument("--repeat", type=int, default=15, help="repetitions (15)")
    parser.add_argument("--names", default=str(NAMES_FILE), help="name list (tests/data/names.txt)")
    options = parser.parse_args()

    import pandas  # after the arguments, so that --help is quick

    listed = load_names(options.names)
    rng = random.Random(1)
    # A fixed random order, and a new str for every name (decoding makes one each time).
    names = [os.fsdecode(listed[rng.randrange(len(listed))]) for _ in range(options.count)]
    distinct = len({id(name) for name in names})
    series = pandas.Series(names, dtype=object)
    loop = names[: max(1, options.count // 10)]

    runs = {
        "floor: [len(n) for n in names]": (lambda: [len(n) for n in names], len(names)),
        "quorbel.labels(names)": (lambda: quorbel.labels(names), len(names)),
        "quorbel.labels(series)": (lambda: quorbel.labels(series), len(series)),
        "[quorbel.label(n) for n in names]": (lambda: [quorbel.label(n) for n in loop], len(loop)),
    }
    times = {label: [] for label in runs}
    for _ in range(options.repeat):
        for label in rng.sample(list(runs), len(runs)):
            timed(runs[label][0], times[label])

    print(f"{len(names):,} names ({distinct:,} distinct str objects) from {options.names}")
    print(f"python {sys.version.split()[0]}, quorbel {quorbel.__version__}, "
          f"pandas {pandas.__version__}, fastest of {options.repeat}")
    print()
    print("| run | names | fastest | per name |")
    print("|---|---|---|---|")
    best = {}
    for label, (_, count) in runs.items():
        best[label] = min(times[label])
        print(f"| `{label}` | {count:,} | {best[label] * 1e3:.1f} ms | "
              f"{best[label] / count * 1e9:.1f} ns |")
    ratio = best["quorbel.labels(names)"] / best["floor: [len(n) for n in names]"]
    print()
    print(f"labels / floor: {ratio:.2f} (goal: at most 1.5)")


if __name__ == "__main__":
    main()
