# SPDX-License-Identifier: MIT
# The installed quorbel package: answers, label lists, input and output types, missing values,
# errors, the answers of the quorbel command for the same bytes, Ctrl-C in a long call, and the
# packaging itself.
import importlib.metadata
import math
import os
import pickle
import random
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy
import pandas
import pytest

import quorbel

TOP = Path(__file__).resolve().parents[2]
NAMES_FILE = TOP / "tests" / "data" / "names.txt"


def load_names():
    """The shared name list as bytes; "\\xNN" in the file stands for the byte NN."""
    names = []
    for line in NAMES_FILE.read_bytes().splitlines():
        names.append(re.sub(rb"\\x([0-9a-fA-F]{2})", lambda m: bytes([int(m[1], 16)]), line))
    return names


# name, (female, male), label
ANSWERS = [
    ("Kirsten", (6, 2), "w"),
    ("Otto", (0, 1), "m"),
    ("Alex", (0, 0), "n"),
    ("Anna", (1, 0), "w"),
    ("Joy", (4, 2), "w"),  # "Joy" and "y" female, "oy" male
    ("Kim", (0, 2), "m"),  # case matters: "kim" is female, but only "im" matches
    ("Philipp", (0, 6), "m"),
    ("Björn", (0, 3), "m"),  # "ö" is one character of "örn"
    ("Sören", (3, 6), "m"),
    (b"Bj\xc3\xb6rn", (0, 3), "m"),
    ("Bj\udcc3\udcb6rn", (0, 3), "m"),  # escaped bytes that form "ö"
    (b"Bj\xf6rn", (0, 0), "n"),  # Latin-1 "ö": an ill-formed byte, a character of its own
    ("Bj\udcf6rn", (0, 0), "n"),
    (b"Iri\xe2\x82s", (0, 1), "m"),
    ("Iri\udce2\udc82s", (0, 1), "m"),
    ("😀Kirsten", (6, 2), "w"),
    ("Kirsten😀", (0, 0), "n"),
    ("Ä" * 30 + "Kirsten", (6, 2), "w"),  # long non-ASCII names: only the end counts
    ("\udcc3\udcb6" * 20 + "rn", (0, 3), "m"),
    ("", (0, 0), "n"),
    (b"", (0, 0), "n"),
]


@pytest.mark.parametrize("name, scores, label", ANSWERS)
def test_answers(name, scores, label):
    assert quorbel.scores(name) == scores
    assert quorbel.label(name) == label
    assert quorbel.labels([name]) == [label]


def load_last_byte_answers():
    """Every byte from 80 to FF as a name's last byte, with the library's answers."""
    rows = []
    for line in (TOP / "tests" / "data" / "last_byte_answers.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            name, *numbers = line.split()
            rows.append((bytes.fromhex(name), [int(n) for n in numbers]))
    return rows


def test_every_last_byte_as_bytes_and_as_escaped_str():
    rows = load_last_byte_answers()
    assert len(rows) == 44 * 128
    for name, numbers in rows:
        for given in (name, name.decode("utf-8", "surrogateescape")):
            assert quorbel.scores(given) == tuple(numbers[0:2]), name.hex()
            assert quorbel.scores(given, fold=True) == tuple(numbers[2:4]), name.hex()


# Otto is male, Anna female, Alex neither.
@pytest.mark.parametrize(
    "labels, expected",
    [
        ("male,female,device", ["male", "female", "device"]),
        ("männlich,weiblich", ["männlich", "weiblich", "n"]),
        ("x", ["x", "w", "n"]),
        ("", ["", "w", "n"]),
        (",,", ["", "", ""]),
        ("a,,c", ["a", "", "c"]),
        ("a,b,c,d,e", ["a", "b", "c"]),
        ("a,b,c,", ["a", "b", "c"]),
        ("\udcff,b", ["\udcff", "b", "n"]),  # lone surrogates come back as given
        (["male", "female", "neither"], ["male", "female", "neither"]),
        (("x", "y"), ["x", "y", "n"]),
        (["a,b"], ["a,b", "w", "n"]),  # a sequence is not split
        ([], ["m", "w", "n"]),
    ],
)
def test_label_lists(labels, expected):
    assert quorbel.labels(["Otto", "Anna", "Alex"], labels) == expected
    assert [quorbel.label(name, labels) for name in ["Otto", "Anna", "Alex"]] == expected


@pytest.mark.parametrize(
    "labels, error",
    [
        (["a", "b", "c", "d"], ValueError),
        ([1, "b"], TypeError),
        (b"a,b,c", TypeError),
        (None, TypeError),
        (3, TypeError),
    ],
)
def test_bad_label_lists(labels, error):
    with pytest.raises(error):
        quorbel.label("Otto", labels)
    with pytest.raises(error):
        quorbel.labels(["Otto"], labels)


NAMES = ["Otto", "Anna", "Alex", "Kirsten"]
LABELS = ["m", "w", "n", "w"]


@pytest.mark.parametrize(
    "names",
    [
        NAMES,
        tuple(NAMES),
        iter(NAMES),
        (name for name in NAMES),
        dict.fromkeys(NAMES).keys(),
        [name.encode() for name in NAMES],
        [numpy.str_(name) for name in NAMES],
    ],
    ids=["list", "tuple", "iterator", "generator", "dict keys", "bytes", "str subclass"],
)
def test_iterables_give_lists(names):
    result = quorbel.labels(names)
    assert type(result) is list
    assert result == LABELS


@pytest.mark.parametrize("dtype", [object, str, bytes])
def test_numpy_arrays_keep_their_shape(dtype):
    names = numpy.array([[name.encode() if dtype is bytes else name for name in NAMES]] * 3,
                        dtype=dtype).T
    result = quorbel.labels(names)
    assert isinstance(result, numpy.ndarray)
    assert result.dtype == object and result.shape == (4, 3)
    assert result.tolist() == [[label] * 3 for label in LABELS]


@pytest.mark.parametrize("dtype", [object, "string"])
def test_series_keep_index_and_name(dtype):
    names = pandas.Series(NAMES, index=[10, 20, 5, 7], name="first", dtype=dtype)
    result = quorbel.labels(names, "male,female,device")
    assert isinstance(result, pandas.Series)
    assert result.dtype == object and result.name == "first"
    assert result.index.equals(names.index)
    assert result.tolist() == ["male", "female", "device", "female"]


def test_empty_inputs():
    assert quorbel.labels([]) == []
    assert quorbel.labels(numpy.array([], dtype=object)).shape == (0,)
    result = quorbel.labels(pandas.Series([], dtype=object, name="first"))
    assert result.empty and result.name == "first" and result.dtype == object


MISSING = [None, float("nan"), numpy.nan, numpy.float64("nan"), pandas.NA]


def test_missing_values_give_none():
    assert quorbel.labels(["Otto", *MISSING, "Anna"]) == ["m", *[None] * len(MISSING), "w"]
    column = pandas.Series(["Otto", None, "Anna", pandas.NA], dtype="string")
    assert quorbel.labels(column).tolist() == ["m", None, "w", None]
    assert quorbel.labels(numpy.array(["Otto", None, math.nan], dtype=object)).tolist() == [
        "m", None, None]


@pytest.mark.parametrize(
    "name, type_name",
    [(1, "int"), (1.5, "float"), (bytearray(b"Otto"), "bytearray"), (["Otto"], "list"),
     (None, "NoneType"), (math.nan, "float")],
)
def test_wrong_types(name, type_name):
    with pytest.raises(TypeError, match=rf"\b{type_name}\b"):
        quorbel.scores(name)
    with pytest.raises(TypeError, match=rf"\b{type_name}\b"):
        quorbel.label(name)
    if name is None or name is math.nan:
        return  # missing values in a column
    with pytest.raises(TypeError, match=rf"\b{type_name}\b.*position 2"):
        quorbel.labels(["Otto", "Anna", name])


def test_unescapable_surrogates():
    # Only U+DC80..U+DCFF stand for bytes; other lone surrogates stand for nothing.
    for name in ["Ott\ud800o", "\udc7fOtto"]:
        with pytest.raises(UnicodeEncodeError):
            quorbel.label(name)
    with pytest.raises(UnicodeEncodeError) as raised:
        quorbel.labels(["Otto", "\ud800"])
    assert "at position 1" in raised.value.__notes__


def test_not_iterable():
    with pytest.raises(TypeError):
        quorbel.labels(5)


def random_names(count, seed):
    """Names that stress the encoding: endings from the list, non-ASCII and astral characters,
    lone escaped bytes, and long names."""
    rng = random.Random(seed)
    pieces = ["a", "en", "ö", "örn", "ß", "Ю", "ия", "😀", "irsten", "hilipp", "Joy", "\u0308"]
    pieces += [chr(0xDC00 + byte) for byte in (0x80, 0xA0, 0xB6, 0xC3, 0xE2, 0xED, 0xF0, 0xFF)]
    names = []
    for _ in range(count):
        size = rng.choice([0, 1, 2, 3, 5, 8, 30])
        names.append("".join(rng.choice(pieces) for _ in range(size)))
    return names


def test_str_equals_its_bytes():
    names = random_names(20000, seed=11)
    as_bytes = [name.encode("utf-8", "surrogateescape") for name in names]
    assert quorbel.labels(names) == quorbel.labels(as_bytes)
    assert [quorbel.scores(name) for name in names] == [quorbel.scores(name) for name in as_bytes]


@pytest.mark.skipif("QUORBEL_BINARY" not in os.environ, reason="QUORBEL_BINARY is not set")
def test_same_labels_as_the_command():
    binary = os.environ["QUORBEL_BINARY"]
    names = load_names() + [name.encode("utf-8", "surrogateescape")
                            for name in random_names(1500, seed=12)]
    # The command takes neither an empty name nor one that looks like an option.
    names = [name for name in names if name and not name.startswith(b"-") and b"\0" not in name]
    label_list = "male,female,neither"
    expected = []
    for name in names:
        run = subprocess.run([binary, "-n", name, "-g", label_list], capture_output=True, check=True)
        label, four = run.stdout.decode().split("\n")[:2]
        assert four == "4"
        expected.append(label)
    assert quorbel.labels(names, label_list) == expected
    assert quorbel.labels([os.fsdecode(name) for name in names], label_list) == expected


def test_dask_cluster(tmp_path):
    script = Path(__file__).with_name("dask_check.py")
    run = subprocess.run([sys.executable, str(script), str(tmp_path)], capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr


def test_functions_pickle_by_name():
    for function in (quorbel.scores, quorbel.label, quorbel.labels):
        assert pickle.loads(pickle.dumps(function)) is function


def test_package():
    assert quorbel.__version__ == importlib.metadata.version("quorbel")
    cmake = (TOP / "CMakeLists.txt").read_text()
    assert re.search(rf"project\(quorbel\s+VERSION {re.escape(quorbel.__version__)}\b", cmake)
    folder = Path(quorbel.__file__).parent
    assert (folder / "py.typed").is_file() and (folder / "__init__.pyi").is_file()
    for function in (quorbel.scores, quorbel.label, quorbel.labels):
        assert function.__doc__


# Ctrl-C during a long labels() call: a KeyboardInterrupt within moments, not at the end, and
# no result. Each name here makes the call scan its 20,000 code units for escaped bytes, so
# that the call would run for many seconds.
INTERRUPTED = r"""
import sys, time
import numpy, quorbel
names = ["я" * 20_000 + "Anna"] * 2_000_000
if sys.argv[1] == "array":
    names = numpy.array(names, dtype=object)
result = None
print("ready", flush=True)
start = time.monotonic()
try:
    result = quorbel.labels(names)
except KeyboardInterrupt:
    print("interrupted", result is None, time.monotonic() - start, flush=True)
"""


@pytest.mark.parametrize("kind", ["list", "array"])
def test_labels_can_be_interrupted(kind):
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, kind], stdout=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.5)
        interrupted_at = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=10)
    finally:
        child.kill()
        child.wait()
    assert time.monotonic() - interrupted_at < 5
    word, nothing, seconds = out.split()
    assert (word, nothing) == ("interrupted", "True")
    assert float(seconds) >= 0.4  # the signal came during the call
    assert child.returncode == 0
