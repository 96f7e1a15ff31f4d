"""The quantity table as the module exposes it, and the parts that read it."""
import numpy as np
import pytest

import orvi


def test_the_table_describes_the_quantities_in_result_order():
    table = orvi.QUANTITY_TABLE
    assert tuple(q.name for q in table) == orvi.ALL_QUANTITIES
    # QUANTITIES stays the eight that are not opt-in, which come first.
    assert tuple(q.name for q in table if not q.opt_in) == orvi.QUANTITIES == orvi.ALL_QUANTITIES[:8]
    assert all(q.opt_in for q in table[8:])
    assert orvi.Quantity._fields == ("name", "label", "unit", "is_time", "key", "suffix", "opt_in")
    for q in table:
        assert q.unit in ("index", "days", "index*days", "index/day"), q
        assert isinstance(q.is_time, bool), q
        if q.is_time:
            assert q.unit == "days", q
    assert len({q.key for q in table}) == len({q.suffix for q in table}) == len(table)
    # The eight of the file formats, as the library has them.
    assert [(q.name, q.unit, q.is_time) for q in table[:3]] == [
        ("BaseLine", "index", False), ("OnsetLevel", "index", False), ("OnsetTime", "days", True)]


def test_params_list_one_result_flag_per_row_after_the_initial_date(tmp_path):
    names = list(orvi.Params.NAMES)
    at = names.index("InitialDate") + 1
    keys = [q.key for q in orvi.QUANTITY_TABLE]
    assert names[at:at + len(keys)] == keys
    # The last of the eight cleared, the last opt-in flag set: the opt-in
    # flags that are not set are not written.
    eight = [q.key for q in orvi.QUANTITY_TABLE if not q.opt_in]
    p = orvi.Params(**{eight[-1]: 0, keys[-1]: 1})
    p.save(tmp_path / "p.ini")
    text = (tmp_path / "p.ini").read_text()
    for q in orvi.QUANTITY_TABLE:
        if q.opt_in and q.key != keys[-1]:
            assert q.key not in text, q.key
            continue
        value = 0 if q.key == eight[-1] else 1
        assert "%-20s= %d\n" % (q.key, value) in text, q.key
    assert orvi.Params.load(tmp_path / "p.ini") == p


def test_detect_returns_every_quantity_of_the_table():
    days = np.arange(36) * 10.0 + 5.0
    values = 0.15 + 0.5 * np.exp(-((days - 190.0) ** 2) / (2 * 35.0 ** 2))
    result = orvi.detect(days, values)
    assert list(result) == list(orvi.ALL_QUANTITIES)
    for q in orvi.QUANTITY_TABLE:
        assert np.isfinite(result[q.name]), q.name


def test_xr_results_in_days_carry_the_unit_day():
    xr = pytest.importorskip("xarray")
    import orvi.xr

    days = np.arange(36) * 10.0 + 5.0
    hump = 0.15 + 0.5 * np.exp(-((days - 190.0) ** 2) / (2 * 35.0 ** 2))
    values = np.broadcast_to(hump[:, None, None], (36, 2, 3)).astype(np.float32)
    da = xr.DataArray(values, dims=("time", "y", "x"), coords={"time": days},
                      attrs={"units": "1"})
    ds = orvi.xr.seasons(da)
    for q in orvi.QUANTITY_TABLE:
        want = {"days": "day", "index": "1", "index*days": "1 day", "index/day": "1 day-1"}[q.unit]
        assert ds[q.name].attrs["units"] == want, q.name
        assert ds[q.name].attrs["long_name"] == q.label, q.name
