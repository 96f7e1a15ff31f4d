"""A fatal error of the library raises RuntimeError in Python instead of ending
the interpreter, and the module goes on working afterwards."""
import math

import numpy as np
import pytest

import orvi
from orvi import _orvi

DAYS = np.arange(36) * 10.0 + 5.0
HUMP = 0.2 + 0.5 * np.exp(-((DAYS - 200.0) ** 2) / (2 * 40.0 ** 2))


def same_quantities(a, b):
    return a.keys() == b.keys() and all(
        (math.isnan(a[k]) and math.isnan(b[k])) or a[k] == b[k] for k in a)


def test_fatal_error_raises_runtime_error_with_the_library_message():
    # The public functions check their inputs so that none reaches a fatal
    # path of the library; the module's private probe makes one on purpose.
    with pytest.raises(RuntimeError) as caught:
        _orvi._raise_library_error()
    assert str(caught.value) == "matrix resize(0,3) error : bad dimensions !"


def test_the_module_works_after_fatal_errors():
    before = orvi.detect(DAYS, HUMP)
    assert not math.isnan(before["MaxTime"])  # a season, so the comparisons below mean something
    for _ in range(3):
        with pytest.raises(RuntimeError):
            _orvi._raise_library_error()
    assert same_quantities(orvi.detect(DAYS, HUMP), before)
    planes = orvi.detect_stack(np.broadcast_to(HUMP[:, None, None], (36, 3, 2)), DAYS, threads=2)
    for name, plane in planes.items():
        assert np.array_equal(plane, np.full((3, 2), before[name], dtype=np.float32), equal_nan=True), name
