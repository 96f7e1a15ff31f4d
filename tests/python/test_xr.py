import datetime

import numpy as np
import pytest

import orvi

xr = pytest.importorskip("xarray")
import orvi.xr  # noqa: E402  (needs xarray)

DATES, LINES, COLUMNS = 36, 12, 10
PARAMS = orvi.Params(SeasonBeginMin=30, SeasonEndMax=350, GrowthTimeMax=200)


def make_values(seed=11):
    rng = np.random.default_rng(seed)
    days = np.arange(DATES) * 10.0 + 5.0
    top = rng.uniform(100, 280, (LINES, COLUMNS))
    width = rng.uniform(15, 50, (LINES, COLUMNS))
    amplitude = rng.uniform(0.0, 0.7, (LINES, COLUMNS))
    values = 0.15 + amplitude * np.exp(-((days[:, None, None] - top) ** 2) / (2 * width ** 2))
    values += rng.normal(0, 0.02, values.shape)
    values[rng.random(values.shape) < 0.06] = np.nan
    return values.astype(np.float32)


VALUES = make_values()
TIMES = np.array([np.datetime64("2000-01-05") + np.timedelta64(10 * k, "D") for k in range(DATES)])


def data_array(values=VALUES, times=TIMES):
    return xr.DataArray(
        values, dims=("time", "y", "x"),
        coords={"time": times, "y": 1000.0 - 30.0 * np.arange(LINES), "x": 200.0 + 30.0 * np.arange(COLUMNS),
                "spatial_ref": 0},
        attrs={"long_name": "NDVI", "source": "synthetic", "scale_factor": 1.0},
        name="ndvi")


def assert_same_dataset(got, want):
    assert list(got.data_vars) == list(orvi.ALL_QUANTITIES)
    for name in orvi.ALL_QUANTITIES:
        np.testing.assert_array_equal(got[name].values, want[name].values, err_msg=name)


def test_in_memory_run_equals_detect_stack_with_the_coordinates_kept():
    da = data_array()
    ds = orvi.xr.seasons(da, PARAMS, times="days")
    direct = orvi.detect_stack(VALUES, np.arange(DATES) * 10.0 + 5.0, PARAMS)
    for name in orvi.QUANTITIES:
        assert ds[name].dims == ("y", "x") and ds[name].dtype == np.float32
        np.testing.assert_array_equal(ds[name].values, direct[name], err_msg=name)
    np.testing.assert_array_equal(ds.y, da.y)
    np.testing.assert_array_equal(ds.x, da.x)
    assert "spatial_ref" in ds.coords and "time" not in ds.coords
    assert ds.attrs["source"] == "synthetic" and "long_name" not in ds.attrs
    assert ds["MaxTime"].attrs["units"] == "day" and ds["MaxTime"].attrs["day_1"] == "2000-01-01"
    assert ds["MaxLevel"].attrs["source"] == "synthetic"
    assert ds["MaxLevel"].attrs["long_name"] != "NDVI" and ds["OnsetTime"].attrs["long_name"] != "NDVI"
    assert len({ds[name].attrs["long_name"] for name in orvi.QUANTITIES}) == len(orvi.QUANTITIES)
    assert np.isfinite(ds["MaxTime"].values).sum() > 10


def test_the_second_season_is_given_when_asked_for():
    days = np.arange(DATES) * 10.0 + 5.0
    values = VALUES.copy()
    values += (0.5 * np.exp(-((days - 300.0) ** 2) / (2 * 20.0 ** 2)))[:, None, None].astype(np.float32)
    params = orvi.Params(SeasonBeginMin=30, SeasonEndMax=360, GrowthTimeMax=200, Season2=1)
    ds = orvi.xr.seasons(data_array(values), params, times="days")
    direct = orvi.detect_stack(values, days, params)
    assert list(ds.data_vars) == list(orvi.result_names(params)) == list(direct)
    for name in orvi.result_names(params):
        np.testing.assert_array_equal(ds[name].values, direct[name], err_msg=name)
    assert np.isfinite(ds["Season2MaxTime"].values).sum() > 10
    assert ds["Season2MaxTime"].attrs["units"] == "day"
    assert ds["Season2MaxTime"].attrs["long_name"] == ds["MaxTime"].attrs["long_name"] + " (second season)"
    dates = orvi.xr.seasons(data_array(values), params)
    assert np.issubdtype(dates["Season2MaxTime"].dtype, np.datetime64)
    plain = orvi.xr.seasons(data_array(values), orvi.Params(SeasonBeginMin=30, SeasonEndMax=360,
                                                            GrowthTimeMax=200), times="days")
    assert list(plain.data_vars) == list(orvi.ALL_QUANTITIES)


def test_times_are_dates_by_default_for_a_date_coordinate():
    da = data_array()
    days = orvi.xr.seasons(da, PARAMS, times="days")
    dates = orvi.xr.seasons(da, PARAMS)
    first = np.datetime64("2000-01-01", "ns")
    for name in ("OnsetTime", "MaxTime", "PlateauStartTime", "PlateauEndTime"):
        got = dates[name].values
        assert got.dtype == np.dtype("datetime64[ns]"), name
        want_days = days[name].values.astype(np.float64)
        np.testing.assert_array_equal(np.isnat(got), np.isnan(want_days), err_msg=name)
        found = ~np.isnan(want_days)
        np.testing.assert_allclose((got[found] - first) / np.timedelta64(1, "D") + 1.0,
                                   want_days[found], atol=1e-6, err_msg=name)
    np.testing.assert_array_equal(dates["MaxLevel"].values, days["MaxLevel"].values)
    # Numeric days have no calendar: day numbers, and asking for dates is refused.
    numeric = da.assign_coords(time=np.arange(DATES) * 10.0 + 5.0)
    assert orvi.xr.seasons(numeric, PARAMS)["MaxTime"].dtype == np.float32
    with pytest.raises(ValueError, match="datetime64"):
        orvi.xr.seasons(numeric, PARAMS, times="dates")


def five_day_series():
    """A clean season sampled every 5 days through 2021."""
    times = np.datetime64("2021-01-03") + np.arange(73) * np.timedelta64(5, "D")
    days = (times - np.datetime64("2021-01-01")) / np.timedelta64(1, "D") + 1.0
    values = 0.15 + 0.5 * np.exp(-((days - 200.0) ** 2) / (2 * 30.0 ** 2))
    return times, days, np.broadcast_to(values[:, None, None], (73, 2, 3)).astype(np.float32)


def test_dates_set_the_spacing_the_detection_uses():
    times, days, values = five_day_series()
    params = orvi.Params(SeasonBeginMin=30, SeasonEndMax=350, GrowthTimeMax=200)  # SampleRate 10
    with pytest.warns(UserWarning, match="SampleRate 5 instead of the parameters' 10"):
        by_dates = orvi.detect(times, values[:, 0, 0], params)
    assert params.SampleRate == 10  # the caller's parameters are left alone
    want = orvi.detect(days, values[:, 0, 0], orvi.Params(SeasonBeginMin=30, SeasonEndMax=350,
                                                           GrowthTimeMax=200, SampleRate=5))
    assert by_dates == want and abs(by_dates["MaxTime"] - 200.0) < 5.0
    # Numeric days keep the parameters' SampleRate, and say that it differs.
    with pytest.warns(UserWarning, match="SampleRate is 10"):
        orvi.detect(days, values[:, 0, 0], params)
    with pytest.warns(UserWarning, match="SampleRate 5"):
        stack = orvi.detect_stack(values, times, params)
    np.testing.assert_array_equal(stack["MaxTime"], np.float32(want["MaxTime"]))
    da = xr.DataArray(values, dims=("time", "y", "x"), coords={"time": times})
    with pytest.warns(UserWarning, match="SampleRate 5"):
        ds = orvi.xr.seasons(da, params, times="days")
    np.testing.assert_array_equal(ds["MaxTime"].values, np.float32(want["MaxTime"]))


def test_stored_coding_in_the_attributes_is_applied():
    # As rioxarray.open_rasterio(masked=False) leaves an Int16 scaled band stack.
    stored = np.where(np.isnan(VALUES), -3000, np.round(VALUES * 10000)).astype(np.int16)
    raw = data_array(stored).assign_attrs(scale_factor=0.0001, add_offset=0.0, _FillValue=-3000)
    decoded = data_array(np.where(stored == -3000, np.nan, stored * 0.0001))
    decoded.attrs.pop("scale_factor")
    got = orvi.xr.seasons(raw, PARAMS, times="days")
    want = orvi.xr.seasons(decoded, PARAMS, times="days")
    for name in orvi.QUANTITIES:
        np.testing.assert_allclose(got[name].values, want[name].values, rtol=1e-6, err_msg=name)
    assert np.nanmax(got["MaxLevel"].values) < 1.5
    assert "scale_factor 0.0001" in got.attrs["orvi_input_values"]
    assert "_FillValue -3000" in got.attrs["orvi_input_values"]
    assert "taken as decoded" in want.attrs["orvi_input_values"]
    assert "scale_factor" not in got["MaxLevel"].attrs
    # Bands scaled differently cannot be decoded by one rule.
    with pytest.raises(ValueError, match="scaled differently"):
        orvi.xr.seasons(raw.assign_attrs(scale_factor=[0.0001, 0.001]), PARAMS)


def test_a_netcdf_cube_keeps_its_coordinate_system(tmp_path):
    pytest.importorskip("netCDF4")
    rioxarray = pytest.importorskip("rioxarray")
    stored = np.where(np.isnan(VALUES), -3000, np.round(VALUES * 10000)).astype(np.int16)
    da = data_array(stored * 0.0001).drop_vars("spatial_ref").rio.write_crs("EPSG:32631")
    da.attrs = {"long_name": "Normalized Difference Vegetation Index", "units": "1"}
    da.encoding.update(dtype="int16", scale_factor=0.0001, _FillValue=-3000)
    da.to_dataset(name="NDVI").to_netcdf(tmp_path / "cube.nc")

    opened = xr.open_dataset(tmp_path / "cube.nc")
    with pytest.warns(UserWarning, match="decode_coords"):
        bare = orvi.xr.seasons(opened["NDVI"], PARAMS)
    assert "grid_mapping" not in bare["MaxTime"].attrs and "grid_mapping" not in bare["MaxTime"].encoding
    for ds in (orvi.xr.seasons(opened, PARAMS, variable="NDVI"),
               orvi.xr.seasons(xr.open_dataset(tmp_path / "cube.nc", decode_coords="all")["NDVI"], PARAMS)):
        assert ds["MaxLevel"].attrs["units"] == "1"
        assert ds["MaxLevel"].attrs["long_name"] != da.attrs["long_name"]
        assert np.nanmax(ds["MaxLevel"].values) < 1.5
        ds.to_netcdf(tmp_path / "seasons.nc")
        back = xr.open_dataset(tmp_path / "seasons.nc", decode_coords="all")
        assert back["MaxTime"].dtype == np.dtype("datetime64[ns]")
        assert back.rio.crs == da.rio.crs
        back.close()
    with pytest.raises(ValueError, match="variable="):
        orvi.xr.seasons(opened, PARAMS)


def test_days_from_a_date_coordinate_count_from_the_first_of_january():
    da = data_array()
    np.testing.assert_array_equal(orvi.xr.days_of(da), np.arange(DATES) * 10.0 + 5.0)
    across = np.array(["2000-12-21", "2000-12-31", "2001-01-01", "2001-01-02T12:00"], dtype="datetime64[ns]")
    np.testing.assert_array_equal(
        orvi.xr.days_of(xr.DataArray(np.zeros(4), dims="time", coords={"time": across})),
        [356.0, 366.0, 367.0, 368.5])
    numeric = xr.DataArray(np.zeros(3), dims="t", coords={"t": [3, 9, 27]})
    np.testing.assert_array_equal(orvi.xr.days_of(numeric, "t"), [3.0, 9.0, 27.0])
    bare = xr.DataArray(np.zeros(3), dims="time")
    np.testing.assert_array_equal(orvi.xr.days_of(bare, params=orvi.Params(SampleRate=16, DayOfImage=1)),
                                  [1.0, 17.0, 33.0])


def test_cftime_dates_follow_the_same_rule():
    cftime = pytest.importorskip("cftime")
    times = [cftime.DatetimeNoLeap(2001, 12, 31), cftime.DatetimeNoLeap(2002, 1, 1)]
    da = xr.DataArray(np.zeros(2), dims="time", coords={"time": times})
    np.testing.assert_array_equal(orvi.xr.days_of(da), [365.0, 366.0])


def test_dask_chunks_give_the_in_memory_result():
    pytest.importorskip("dask")
    da = data_array()
    want = orvi.xr.seasons(da, PARAMS)
    chunked = da.chunk({"time": 7, "y": 5, "x": 4})  # time chunks are joined first
    got = orvi.xr.seasons(chunked, PARAMS)
    assert got["MaxTime"].chunks is not None
    assert_same_dataset(got.compute(), want)


def test_a_distributed_cluster_of_two_workers_gives_the_in_memory_result():
    distributed = pytest.importorskip("distributed")
    da = data_array()
    want = orvi.xr.seasons(da, PARAMS)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        got = orvi.xr.seasons(da.chunk({"y": 4, "x": 5}), PARAMS).compute()
        assert len(client.scheduler_info()["workers"]) == 2
    assert_same_dataset(got, want)


def test_crs_written_by_rioxarray_is_kept(tmp_path):
    rioxarray = pytest.importorskip("rioxarray")  # noqa: F841
    da = data_array().drop_vars("spatial_ref").rio.write_crs("EPSG:32631")
    ds = orvi.xr.seasons(da, PARAMS, times="days")  # a GeoTIFF holds numbers, not dates
    assert ds.rio.crs == da.rio.crs
    ds["MaxTime"].rio.to_raster(tmp_path / "maxtime.tif")
    back = rioxarray.open_rasterio(tmp_path / "maxtime.tif")
    assert back.rio.crs == da.rio.crs
    np.testing.assert_array_equal(back.values[0], ds["MaxTime"].values)


def _bad_params_file():
    with open("bad.ini", "w") as f:
        f.write("SampleRate = -4\n")
    return "bad.ini"


@pytest.mark.parametrize("call, error, message", [
    (lambda: orvi.xr.seasons(VALUES), TypeError, "DataArray"),
    (lambda: orvi.xr.seasons(data_array(), time_dim="date"), ValueError, "date"),
    (lambda: orvi.xr.seasons(data_array(times=TIMES[::-1])), ValueError, "increase"),
    (lambda: orvi.xr.seasons(data_array(times=[str(t) for t in TIMES])), ValueError, "neither dates nor numbers"),
    (lambda: orvi.xr.seasons(data_array(), days=[1, 2, 3]), ValueError, "one day per date"),
    (lambda: orvi.xr.seasons(data_array(), PARAMS, times="months"), ValueError, "times"),
    (lambda: orvi.xr.seasons(data_array().astype(complex)), ValueError, "real"),
    (lambda: orvi.xr.seasons(data_array(), {"SampleRate": 10}), TypeError, "Params"),
    (lambda: orvi.xr.seasons(data_array(), orvi.Params.load(_bad_params_file())), ValueError, "SampleRate"),
])
def test_bad_inputs_raise(call, error, message):
    with pytest.raises(error, match=message):
        call()
