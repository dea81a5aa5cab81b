# SPDX-License-Identifier: MIT
"""Guess the gender of a first name from the way it ends.

The same classifier as the ``quorbel`` command and the C++ library, as a native module:

- ``scores(name)`` gives the female and the male score,
- ``label(name, labels="m,w,n")`` gives the label of one name,
- ``labels(names, labels="m,w,n")`` gives the labels of many names at once (a list, a NumPy
  array or a pandas Series), looping in C++.

Each takes ``fold=True`` to score the name as people type it: with the white space at both
ends trimmed and in lower case (Unicode's White_Space and simple lower-case mapping), so
that ``"MARIA"`` and ``"Anna "`` answer as ``"maria"`` and ``"anna"`` do.

A name is a ``str`` or ``bytes``. A ``str`` is scored as its UTF-8 bytes; lone surrogates, as
``os.fsdecode`` and the ``surrogateescape`` error handler make them of ill-formed bytes, stand
for those bytes, so every answer is what ``quorbel -n`` prints for the same bytes.

``labels`` is split at commas as ``quorbel -g`` splits it: the pieces replace the labels for
male, female and neither in order, labels past the last piece keep their defaults and pieces
past the third are ignored. It may also be a sequence of up to three ``str``.
"""

import sys as _sys

from . import _quorbel

__all__ = ["scores", "label", "labels", "__version__"]
__version__: str = _quorbel.__version__

# Plain Python functions rather than the extension's own, so that pickle (and with it Dask,
# which ships the function to its workers) refers to them by name.


def scores(name, *, fold=False):
    """Return the female and the male score of a name, as a tuple of two ints; with
    ``fold=True``, those of the name trimmed and in lower case.

    Raises TypeError when the name is neither str nor bytes, UnicodeEncodeError when a str
    holds a surrogate that stands for no byte.
    """
    return _quorbel.scores(name, fold)


def label(name, labels="m,w,n", *, fold=False):
    """Return the label of a name: the first label for male, the second for female, the third
    for neither (equal scores, as for the empty name). ``fold=True`` scores the name trimmed
    and in lower case."""
    return _quorbel.label(name, labels, fold)


def labels(names, labels="m,w,n", *, fold=False):
    """Return the labels of many names; ``fold=True`` scores each trimmed and in lower case.

    ``names`` may be any iterable of names. A NumPy array gives an object array of the same
    shape, a pandas Series a Series with the same index and name, anything else a list.
    Missing values (None, NaN, pandas.NA) give None. A name of the wrong type raises
    TypeError naming its type and position. Ctrl-C (KeyboardInterrupt) stops it within a few
    thousand names, and nothing is returned.
    """
    pandas = _sys.modules.get("pandas")  # not loaded: no Series and no pandas.NA to look for
    na = getattr(pandas, "NA", None)
    if pandas is not None and isinstance(names, pandas.Series):
        found = _labels_of_array(names.to_numpy(dtype=object), labels, na, fold)
        return pandas.Series(found, index=names.index, name=names.name, copy=False)
    numpy = _sys.modules.get("numpy")
    if numpy is not None and isinstance(names, numpy.ndarray):
        return _labels_of_array(names, labels, na, fold)
    return _quorbel.labels(names, labels, na, fold)


def _labels_of_array(names, labels, na, fold):
    import numpy

    names = numpy.require(names, dtype=object, requirements="C")  # the usual column as it is
    found = numpy.empty(names.shape, dtype=object)
    _quorbel.labels_into(names, found, labels, na, fold)
    return found
