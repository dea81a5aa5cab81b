# SPDX-License-Identifier: MIT
"""The shared name list for the benchmarks, as the bytes it stands for."""
import re
from pathlib import Path

NAMES_FILE = Path(__file__).resolve().parents[1] / "tests" / "data" / "names.txt"


def load_names(path=NAMES_FILE):
    """Every line of the list as bytes; "\\xNN" in the file stands for the byte NN."""
    pattern = re.compile(rb"\\x([0-9a-fA-F]{2})")
    return [pattern.sub(lambda m: bytes([int(m[1], 16)]), line)
            for line in Path(path).read_bytes().splitlines()]
