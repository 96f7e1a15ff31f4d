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
    assert list(got.data_vars) == list(orvi.QUANTITIES)
    for name in orvi.QUANTITIES:
        np.testing.assert_array_equal(got[name].values, want[name].values, err_msg=name)


def test_in_memory_run_equals_detect_stack_with_the_coordinates_kept():
    da = data_array()
    ds = orvi.xr.seasons(da, PARAMS)
    direct = orvi.detect_stack(VALUES, np.arange(DATES) * 10.0 + 5.0, PARAMS)
    for name in orvi.QUANTITIES:
        assert ds[name].dims == ("y", "x") and ds[name].dtype == np.float32
        np.testing.assert_array_equal(ds[name].values, direct[name], err_msg=name)
    np.testing.assert_array_equal(ds.y, da.y)
    np.testing.assert_array_equal(ds.x, da.x)
    assert "spatial_ref" in ds.coords and "time" not in ds.coords
    assert ds.attrs == {"long_name": "NDVI", "source": "synthetic"}
    assert ds["MaxTime"].attrs["units"] == "day" and ds["MaxLevel"].attrs["source"] == "synthetic"
    assert np.isfinite(ds["MaxTime"].values).sum() > 10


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
    ds = orvi.xr.seasons(da, PARAMS)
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
    (lambda: orvi.xr.seasons(data_array().astype(complex)), ValueError, "real"),
    (lambda: orvi.xr.seasons(data_array(), {"SampleRate": 10}), TypeError, "Params"),
    (lambda: orvi.xr.seasons(data_array(), orvi.Params.load(_bad_params_file())), ValueError, "SampleRate"),
])
def test_bad_inputs_raise(call, error, message):
    with pytest.raises(error, match=message):
        call()
