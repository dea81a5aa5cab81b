# SPDX-License-Identifier: MIT
# fold=True: names trimmed and in lower case, with the library's answers for str (escaped bytes
# among them), bytes and columns, against a plain folding of the whole name with Unicode's own
# files; long runs of white space at the end, read without a copy; fold as a keyword.
import os
import random
import re
import tracemalloc
from pathlib import Path

import numpy
import pandas
import pytest

import quorbel

TOP = Path(__file__).resolve().parents[2]


# name, what it is scored as when folded
FOLDED = [
    ("MARIA", "maria"),
    ("Anna ", "anna"),
    (" KIRSTEN\t", "kirsten"),
    ("\r\nOTTO\r\n", "otto"),
    ("JOY", "joy"),
    ("Kim", "kim"),  # "Kim" gets only "im"; folded it is "kim"
    ("BJÖRN", "björn"),
    (b"BJ\xc3\x96RN", "björn"),
    ("BJ\udcc3\udc96RN", "björn"),  # escaped bytes that form Ö
    ("SÖREN\u00a0", "sören"),
    ("\u3000ANNA\u2003", "anna"),
    ("Anna\udcc2\udca0", "anna"),  # escaped bytes that form a no-break space
    ("Anna\udca0", b"anna\xa0"),  # its last byte alone is no white space
    ("\u212aIM", "kim"),  # Kelvin sign
    ("K\u0130RSTEN", "kirsten"),  # İ: seven bytes fold to the six of "irsten"
    ("RAU\u212aE", "rauke"),  # Kelvin: the last six bytes hold only "auke"
    ("ANNA" + "\udcc2\udca0" * 20 + " " * 15, "anna"),  # white space through escaped bytes
    ("\U00010400", "\U00010428"),  # Deseret, four bytes
    ("ANNA SCHMIDT", "anna schmidt"),
    ("Anna\u200b", "anna\u200b"),  # zero-width space is no white space
    ("", ""),
    (" \t ", ""),
]


@pytest.mark.parametrize("name, folded", FOLDED)
def test_folded_answers(name, folded):
    expected = quorbel.scores(folded)
    assert quorbel.scores(name, fold=True) == expected
    label = quorbel.label(folded)
    assert quorbel.label(name, fold=True) == label
    assert quorbel.label(name, "male,female,neither", fold=True) == {
        "m": "male", "w": "female", "n": "neither"}[label]
    assert quorbel.labels([name], fold=True) == [label]


def test_without_fold_nothing_changes():
    assert quorbel.label("MARIA") == "n" and quorbel.label("MARIA", fold=False) == "n"
    assert quorbel.label("Anna ") == "n"
    assert quorbel.labels(["MARIA", "Anna "]) == ["n", "n"]


def test_fold_is_a_keyword_taken_by_its_truth():
    with pytest.raises(TypeError):
        quorbel.scores("MARIA", True)
    with pytest.raises(TypeError):
        quorbel.label("MARIA", "m,w,n", True)
    with pytest.raises(TypeError):
        quorbel.labels(["MARIA"], "m,w,n", True)
    assert quorbel.label("MARIA", fold=1) == "w" and quorbel.label("MARIA", fold=[]) == "n"


NAMES = ["MARIA", "Anna ", None, "OTTO", b"KIRSTEN\n", numpy.nan]
LABELS = ["w", "w", None, "m", "w", None]


def test_columns_fold():
    assert quorbel.labels(NAMES, fold=True) == LABELS
    assert quorbel.labels(numpy.array(NAMES, dtype=object), fold=True).tolist() == LABELS
    series = pandas.Series(NAMES, index=range(10, 16), name="first")
    result = quorbel.labels(series, fold=True)
    assert result.tolist() == LABELS and result.index.equals(series.index)


# A name with a million characters of white space after it, in every way a str can hold it:
# trimmed without encoding it whole, as bytes or as text.
@pytest.mark.parametrize(
    "name, folded",
    [
        ("ANNA" + " " * 1_000_000, "anna"),
        ("ANNÄ" + " " * 1_000_000, "annä"),  # Latin-1
        ("ANNA" + "\u3000" * 1_000_000, "anna"),  # two bytes a code point
        ("\U0001F600ANNA" + " \u2003" * 500_000, "\U0001F600anna"),  # four
        ("ANNA" + "\udcc2\udca0" * 500_000, "anna"),  # escaped bytes of no-break spaces
        ("\udcffANNA" + "\t" * 1_000_000, "\udcffanna"),
        (b"ANNA" + b" " * 1_000_000, "anna"),
    ],
    ids=["ascii", "latin-1", "ucs-2", "ucs-4", "escaped", "escaped, tabs", "bytes"],
)
def test_long_white_space_is_not_copied(name, folded):
    expected = quorbel.scores(folded.encode("utf-8", "surrogateescape"))
    tracemalloc.start()
    try:
        assert quorbel.scores(name, fold=True) == expected
        assert quorbel.labels([name], fold=True) == [quorbel.label(name, fold=True)]
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 10_000


def table_version():
    text = (TOP / "lib" / "unicode" / "fold_tables.hpp").read_text(encoding="utf-8")
    return re.search(r'version = "([0-9.]+)"', text)[1]


def unicode_data():
    """The simple lower-case mapping and White_Space from Unicode's own files, or a skip."""
    folder = Path(os.environ.get("QUORBEL_UNICODE_DATA_DIR", "/usr/share/unicode"))
    try:
        properties = (folder / "PropList.txt").read_text(encoding="utf-8").splitlines()
        characters = (folder / "UnicodeData.txt").read_text(encoding="utf-8").splitlines()
    except OSError:
        pytest.skip(f"no Unicode data files in {folder} (Debian's unicode-data package)")
    version = re.fullmatch(r"# PropList-([0-9.]+)\.txt", properties[0])[1]
    if version != table_version():
        pytest.skip(f"the files are of Unicode {version}, the tables of {table_version()}")
    spaces = set()
    for line in properties:
        fields = [field.strip() for field in line.split("#")[0].split(";")]
        if len(fields) > 1 and fields[1] == "White_Space":
            first, _, last = fields[0].partition("..")
            spaces.update(range(int(first, 16), int(last or first, 16) + 1))
    lower = {}
    for line in characters:
        fields = line.split(";")
        if fields[13]:
            lower[int(fields[0], 16)] = int(fields[13], 16)
    return lower, spaces


def plainly_folded(name, lower, spaces):
    """The whole name decoded, trimmed, mapped and encoded again; a lone byte (an escape) is
    neither white space nor mapped."""
    raw = name if isinstance(name, bytes) else name.encode("utf-8", "surrogateescape")
    text = raw.decode("utf-8", "surrogateescape")
    start, end = 0, len(text)
    while start < end and ord(text[start]) in spaces:
        start += 1
    while end > start and ord(text[end - 1]) in spaces:
        end -= 1
    folded = "".join(chr(lower.get(ord(c), ord(c))) for c in text[start:end])
    return folded.encode("utf-8", "surrogateescape")


def test_same_as_folding_the_whole_name():
    lower, spaces = unicode_data()
    rng = random.Random(16)
    pieces = [chr(code) for code in lower] + [chr(code) for code in spaces] * 20
    pieces += ["a", "en", "ö", "irsten", "IRSTEN", "HILIPP", "Joy", "я", "語", "😀", "\u200b"] * 20
    pieces += [chr(0xDC00 + byte) for byte in (0x80, 0x85, 0xA0, 0xB6, 0xC2, 0xC3, 0xE3, 0xFF)] * 20
    names = []
    for _ in range(20000):
        name = "".join(rng.choice(pieces) for _ in range(rng.choice([0, 1, 2, 3, 5, 8, 30])))
        names.append(name)
    as_bytes = [name.encode("utf-8", "surrogateescape") for name in names]
    expected = [quorbel.scores(plainly_folded(name, lower, spaces)) for name in as_bytes]
    assert [quorbel.scores(name, fold=True) for name in names] == expected
    assert [quorbel.scores(name, fold=True) for name in as_bytes] == expected
    labels = [quorbel.label(plainly_folded(name, lower, spaces)) for name in as_bytes]
    assert quorbel.labels(names, fold=True) == labels
    assert quorbel.labels(numpy.array(as_bytes, dtype=object), fold=True).tolist() == labels
