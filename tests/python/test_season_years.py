"""One season per season-year: multi-year series through orvi.detect,
orvi.detect_stack and orvi.xr.seasons."""

import warnings

import numpy as np
import pytest

import orvi

YEARS = (2019, 2020, 2021)
# Dekads: the 1st, 11th and 21st of every month, 36 dates a year.
DATES = np.array([np.datetime64("%d-%02d-%02d" % (y, m, d))
                  for y in YEARS for m in range(1, 13) for d in (1, 11, 21)])
# One hump a year; the second year's peaks a week before 1 January.
PEAKS = [np.datetime64("2019-05-30"), np.datetime64("2020-12-24"), np.datetime64("2021-07-19")]
PARAMS = orvi.Params(SampleRate=10)
LINES, COLUMNS = 4, 5


def humps(dates, peaks, shift=0.0, amplitude=0.5):
    """A base level and one hump (width 30 days) at each peak, moved by
    ``shift`` days."""
    values = np.full(dates.shape, 0.2)
    for peak in peaks:
        offset = (dates - peak) / np.timedelta64(1, "D") - shift
        values = values + amplitude * np.exp(-offset ** 2 / (2 * 30.0 ** 2))
    return values


def truth_days(peaks, shift=0.0):
    """Each peak's day counted from 1 January of its year (day 1)."""
    return np.array([(p - p.astype("datetime64[Y]").astype("datetime64[D]")) / np.timedelta64(1, "D")
                     + 1.0 + shift for p in peaks])


def cube(dates=DATES, peaks=PEAKS):
    """A small stack whose pixels' humps are moved by -8 to +6 days."""
    stack = np.empty((len(dates), LINES, COLUMNS), dtype=np.float32)
    for y in range(LINES):
        for x in range(COLUMNS):
            stack[:, y, x] = humps(dates, peaks, shift=2.0 * y - 2.0 * x)
    return stack


def test_detect_gives_each_year_its_season():
    got = orvi.detect(DATES, humps(DATES, PEAKS), PARAMS)
    assert isinstance(got, orvi.SeasonYearResults)
    assert list(got) == list(orvi.result_names(PARAMS))
    np.testing.assert_array_equal(got.season_years, YEARS)
    np.testing.assert_array_equal(got.day_1, np.array(["%d-01-01" % y for y in YEARS], dtype="datetime64[D]"))
    np.testing.assert_array_equal(got.series_day_1, [1.0, 366.0, 732.0])
    assert got["MaxTime"].shape == (3,)
    np.testing.assert_allclose(got["MaxTime"], truth_days(PEAKS), atol=10.0)
    # The quantities measured against the amplitude are measured per year too.
    assert np.all(got["StartOfSeason"] < got["MaxTime"])
    assert np.all(got["EndOfSeason"] > got["MaxTime"])
    # day_1 + MaxTime - 1 is the date of the maximum.
    peak_dates = got.day_1 + np.round(got["MaxTime"] - 1).astype("timedelta64[D]")
    assert np.all(np.abs((peak_dates - np.array(PEAKS)) / np.timedelta64(1, "D")) <= 10)


def test_a_one_year_series_gives_what_it_always_gave():
    dates = DATES[:36]
    values = humps(dates, PEAKS[:1])
    got = orvi.detect(dates, values, PARAMS)
    assert type(got) is dict
    days = (dates - dates[0]) / np.timedelta64(1, "D") + 1.0
    want = orvi._orvi._detect_profile(days, values, PARAMS)
    np.testing.assert_array_equal([got[name] for name in orvi.result_names(PARAMS)], want)

    stack = cube(dates, PEAKS[:1])
    planes = orvi.detect_stack(stack, dates, PARAMS)
    assert type(planes) is dict and planes["MaxTime"].shape == (LINES, COLUMNS)
    # The same as the whole-series path of the module, bit for bit.
    whole, _, years = orvi._orvi._detect_stack(stack, days, PARAMS, 1, None, None, [], (None, None),
                                                None, False, None)
    assert years is None
    for name, plane in zip(orvi.result_names(PARAMS), whole):
        np.testing.assert_array_equal(planes[name], plane, err_msg=name)


def test_detect_stack_per_year_matches_detect_per_pixel():
    stack = cube()
    got, counts = orvi.detect_stack(stack, DATES, PARAMS, return_counts=True)
    assert isinstance(got, orvi.SeasonYearResults)
    np.testing.assert_array_equal(got.season_years, YEARS)
    assert got["MaxTime"].shape == (3, LINES, COLUMNS)
    assert counts["found"] == 3 * LINES * COLUMNS
    for y in range(LINES):
        for x in range(COLUMNS):
            one = orvi.detect(DATES, stack[:, y, x], PARAMS)
            for name in orvi.QUANTITIES:
                np.testing.assert_array_equal(got[name][:, y, x], one[name].astype(np.float32),
                                              err_msg="%s at %d, %d" % (name, y, x))
            np.testing.assert_allclose(got["MaxTime"][:, y, x],
                                       truth_days(PEAKS, shift=2.0 * y - 2.0 * x), atol=10.0)


def test_missing_dates_count_within_each_season_year():
    stack = cube()
    # Two missing dates in each year's dry season (six in the series), and
    # five in the third year of the last pixel.
    for k in (2, 3, 38, 39, 74, 75):
        stack[k, :, :] = np.nan
    stack[76:79, -1, -1] = np.nan
    got, counts = orvi.detect_stack(stack, DATES, PARAMS, return_counts=True)
    assert counts["skipped"] == 1
    assert counts["found"] == 3 * LINES * COLUMNS - 1
    assert np.isnan(got["MaxTime"][2, -1, -1]) and np.isfinite(got["MaxTime"][:2, -1, -1]).all()
    # Over the whole series (the module's whole-series path) no pixel is processed.
    days = (DATES - DATES[0]) / np.timedelta64(1, "D") + 1.0
    _, whole, _ = orvi._orvi._detect_stack(stack, days, PARAMS, 1, None, None, [], (None, None),
                                            None, False, None)
    assert whole["skipped"] == LINES * COLUMNS
    # A percentage counts the season-year's own dates: 10 % of 36 is 3.
    params = PARAMS.copy()
    params.MaxMissing = "10%"
    _, counts = orvi.detect_stack(stack, DATES, params, return_counts=True)
    assert counts["skipped"] == 1


def test_numeric_days_over_three_years_count_years_of_365_days():
    days = np.arange(110) * 10.0 + 5.0
    values = 0.2 + sum(0.5 * np.exp(-(days - top) ** 2 / (2 * 30.0 ** 2)) for top in (180, 565, 950))
    got = orvi.detect(days, values, PARAMS)
    np.testing.assert_array_equal(got.season_years, [1, 2, 3])
    assert got.day_1 is None
    np.testing.assert_array_equal(got.series_day_1, [1.0, 366.0, 731.0])
    np.testing.assert_allclose(got["MaxTime"], [180, 200, 220], atol=10.0)


xr = pytest.importorskip("xarray")
import orvi.xr  # noqa: E402  (needs xarray)


def data_array(stack, dates):
    return xr.DataArray(stack, dims=("time", "y", "x"),
                        coords={"time": dates, "y": 500.0 - 10.0 * np.arange(LINES),
                                "x": 100.0 + 10.0 * np.arange(COLUMNS), "spatial_ref": 0},
                        attrs={"long_name": "NDVI"}, name="ndvi")


def test_seasons_of_a_dask_cube_have_a_season_year_dimension():
    pytest.importorskip("dask")
    stack = cube()
    da = data_array(stack, DATES).chunk({"y": 2, "x": 3})
    ds = orvi.xr.seasons(da, PARAMS)
    assert ds["MaxTime"].chunks is not None
    ds = ds.compute()
    for name in orvi.QUANTITIES:
        assert ds[name].dims == ("season_year", "y", "x"), name
    np.testing.assert_array_equal(ds["season_year"], YEARS)
    np.testing.assert_array_equal(ds["day_1"], np.array(["%d-01-01" % y for y in YEARS], dtype="datetime64[ns]"))
    np.testing.assert_array_equal(ds.y, da.y)
    assert "spatial_ref" in ds.coords and "time" not in ds.dims
    assert ds["MaxTime"].dtype == np.dtype("datetime64[ns]")
    # The dates are those of detect_stack's days counted from each day 1.
    direct = orvi.detect_stack(stack, DATES, PARAMS)
    for name in ("OnsetTime", "MaxTime", "PlateauStartTime", "PlateauEndTime"):
        days = direct[name].astype(np.float64)
        got = ds[name].values
        np.testing.assert_array_equal(np.isnat(got), np.isnan(days), err_msg=name)
        since = (got - ds["day_1"].values[:, None, None]) / np.timedelta64(1, "D") + 1.0
        found = ~np.isnan(days)
        np.testing.assert_allclose(since[found], days[found], atol=1e-6, err_msg=name)
    np.testing.assert_array_equal(ds["MaxLevel"].values, direct["MaxLevel"])
    # Each maximum lies within one dekad of its pixel's peak date.
    for y in range(LINES):
        for x in range(COLUMNS):
            want = np.array(PEAKS) + np.timedelta64(int(2 * y - 2 * x), "D")
            off = (ds["MaxTime"].values[:, y, x] - want) / np.timedelta64(1, "D")
            assert np.all(np.abs(off) <= 10), (y, x, off)
    # As day numbers, each season-year's from its day 1.
    days = orvi.xr.seasons(da, PARAMS, times="days").compute()
    np.testing.assert_array_equal(days["MaxTime"].values, direct["MaxTime"])
    assert "day_1" in days.coords and "day_1" not in days["MaxTime"].attrs


def test_a_one_year_cube_has_no_season_year_dimension():
    stack = cube(DATES[:36], PEAKS[:1])
    ds = orvi.xr.seasons(data_array(stack, DATES[:36]), PARAMS, times="days")
    assert "season_year" not in ds.dims and ds["MaxTime"].dims == ("y", "x")
    assert ds["MaxTime"].attrs["day_1"] == "2019-01-01"
    np.testing.assert_array_equal(ds["MaxTime"].values, orvi.detect_stack(stack, DATES[:36], PARAMS)["MaxTime"])


def test_july_season_years_hold_seasons_across_new_year():
    # Peaks in mid-January, seasons rising from October.
    peaks = [np.datetime64("%d-01-15" % y) for y in (2019, 2020, 2021, 2022)]
    stack = cube(DATES, peaks)
    params = PARAMS.copy()
    params.SeasonYearStart = "07-01"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ds = orvi.xr.seasons(data_array(stack, DATES), params)
    np.testing.assert_array_equal(ds["season_year"], [2018, 2019, 2020, 2021])
    np.testing.assert_array_equal(ds["day_1"], np.array(["2018-07-01", "2019-07-01", "2020-07-01", "2021-07-01"],
                                                        dtype="datetime64[ns]"))
    for i, peak in ((1, peaks[1]), (2, peaks[2])):
        maxima = ds["MaxTime"].values[i]
        onsets = ds["OnsetTime"].values[i]
        shifts = (2.0 * np.arange(LINES)[:, None] - 2.0 * np.arange(COLUMNS)).astype("timedelta64[D]")
        assert np.all(np.abs((maxima - (peak + shifts)) / np.timedelta64(1, "D")) <= 10)
        # The whole season lies in its July-June season-year.
        assert np.all(onsets >= ds["day_1"].values[i])
    # A one-year series with SeasonYearStart is cut too: its two halves.
    one = orvi.xr.seasons(data_array(stack[:36], DATES[:36]), params)
    np.testing.assert_array_equal(one["season_year"], [2018, 2019])
