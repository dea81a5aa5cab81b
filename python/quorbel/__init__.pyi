# SPDX-License-Identifier: MIT
from collections.abc import Iterable, Sequence
from typing import Any, overload

import numpy
import numpy.typing
import pandas

Name = str | bytes
LabelList = str | Sequence[str]

__version__: str

def scores(name: Name, *, fold: bool = False) -> tuple[int, int]: ...
def label(name: Name, labels: LabelList = "m,w,n", *, fold: bool = False) -> str: ...
@overload
def labels(
    names: pandas.Series, labels: LabelList = "m,w,n", *, fold: bool = False
) -> pandas.Series: ...
@overload
def labels(
    names: numpy.ndarray[Any, Any], labels: LabelList = "m,w,n", *, fold: bool = False
) -> numpy.typing.NDArray[numpy.object_]: ...
@overload
def labels(
    names: Iterable[Name | None | float], labels: LabelList = "m,w,n", *, fold: bool = False
) -> list[str | None]: ...
