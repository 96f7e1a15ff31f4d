"""The README's Python recipes run as written on files of the forms they name."""

import os
import re

import numpy as np
import pytest

xr = pytest.importorskip("xarray")
rioxarray = pytest.importorskip("rioxarray")
pd = pytest.importorskip("pandas")

DATES, LINES, COLUMNS = 36, 16, 12
FILL = -3000


def recipes(source_dir):
    """The python blocks of the README that need no cluster."""
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        text = f.read()
    blocks = re.findall(r"```python\n(.*?)```", text, flags=re.S)
    return [b for b in blocks if "Client(" not in b]


def ndvi(seed=5):
    """Seasons peaking between days 150 and 250 of 2000, decoded NDVI, some clouds."""
    rng = np.random.default_rng(seed)
    days = np.arange(DATES) * 10.0 + 5.0
    top = rng.uniform(150, 250, (LINES, COLUMNS))
    values = 0.12 + 0.55 * np.exp(-((days[:, None, None] - top) ** 2) / (2 * 35.0 ** 2))
    values += rng.normal(0, 0.005, values.shape)
    stored = np.round(values * 10000).astype(np.int16)
    stored[rng.random(stored.shape) < 0.03] = FILL
    return stored


def write_inputs(folder, stored):
    times = pd.date_range("2000-01-05", periods=DATES, freq="10D")
    coords = {"y": 14.0 - 0.01 * np.arange(LINES), "x": 2.0 + 0.01 * np.arange(COLUMNS)}
    stack = xr.DataArray(stored, dims=("band", "y", "x"),
                         coords={"band": np.arange(1, DATES + 1), **coords})
    stack = stack.rio.write_crs("EPSG:4326").rio.write_nodata(FILL)
    stack.attrs.update(scale_factor=0.0001, add_offset=0.0)
    stack.rio.to_raster(folder / "ndvi_2000.tif")

    cube = xr.DataArray(np.where(stored == FILL, np.nan, stored * 0.0001), dims=("time", "y", "x"),
                        coords={"time": times, **coords}, name="NDVI",
                        attrs={"long_name": "Normalized Difference Vegetation Index"})
    cube = cube.rio.write_crs("EPSG:4326")
    cube.encoding.update(dtype="int16", scale_factor=0.0001, _FillValue=FILL)
    cube.to_dataset().to_netcdf(folder / "ndvi_2000.nc")


def write_three_years(folder):
    """Three years of dekads (2019-2021), one season a year, its peak on day
    160, 220 and 190 of its year."""
    times = pd.DatetimeIndex([pd.Timestamp(y, m, d) for y in (2019, 2020, 2021)
                              for m in range(1, 13) for d in (1, 11, 21)])
    coords = {"y": 14.0 - 0.01 * np.arange(LINES), "x": 2.0 + 0.01 * np.arange(COLUMNS)}
    day = np.asarray((times - pd.Timestamp(2019, 1, 1)) / pd.Timedelta(days=1)) + 1.0
    values = np.full((len(times), LINES, COLUMNS), 0.12)
    for peak in (160.0, 365.0 + 220.0, 731.0 + 190.0):
        values += 0.55 * np.exp(-((day - peak) ** 2) / (2 * 35.0 ** 2))[:, None, None]
    cube = xr.DataArray(values, dims=("time", "y", "x"), coords={"time": times, **coords}, name="NDVI")
    cube = cube.rio.write_crs("EPSG:4326")
    cube.encoding.update(dtype="int16", scale_factor=0.0001, _FillValue=FILL)
    cube.to_dataset().to_netcdf(folder / "ndvi_2019-2021.nc")


def test_the_stack_and_cube_recipes_give_decoded_levels_and_a_coordinate_system(source_dir, tmp_path):
    pytest.importorskip("netCDF4")
    os.symlink(os.path.join(source_dir, "examples"), tmp_path / "examples")
    stored = ndvi()
    write_inputs(tmp_path, stored)
    write_three_years(tmp_path)
    blocks = recipes(source_dir)
    assert len(blocks) >= 2
    spaces = []
    for block in blocks:
        spaces.append({})
        exec(compile(block, "README.md", "exec"), spaces[-1])
    from_stack = next(space["ds"] for space in spaces if "rioxarray" in space)
    assert 0.5 < float(from_stack["MaxLevel"].median()) < 0.8  # the stack's scale factor applied
    assert "scale_factor 0.0001" in from_stack.attrs["orvi_input_values"]

    maxtime = rioxarray.open_rasterio(tmp_path / "maxtime.tif", masked=True)
    assert maxtime.rio.crs.to_epsg() == 4326
    found = maxtime.values[~np.isnan(maxtime.values)]
    assert found.size > LINES * COLUMNS // 2
    assert 130 <= found.min() and found.max() <= 270

    seasons = xr.open_dataset(tmp_path / "seasons.nc", decode_coords="all")
    assert seasons.rio.crs.to_epsg() == 4326
    level = seasons["MaxLevel"].values
    assert 0.5 < np.nanmedian(level) < 0.8  # decoded index units, not stored ones
    assert seasons["MaxTime"].dtype == np.dtype("datetime64[ns]")
    peak = seasons["MaxTime"].values[~np.isnat(seasons["MaxTime"].values)]
    assert peak.min() >= np.datetime64("2000-05-01") and peak.max() <= np.datetime64("2000-09-30")
    assert seasons["MaxLevel"].attrs["long_name"] != "Normalized Difference Vegetation Index"
    seasons.close()

    years = xr.open_dataset(tmp_path / "seasons_2019-2021.nc", decode_coords="all")
    assert years["MaxTime"].dims == ("season_year", "y", "x")
    np.testing.assert_array_equal(years["season_year"], [2019, 2020, 2021])
    assert years.rio.crs.to_epsg() == 4326
    for year, peak in ((2019, "2019-06-09"), (2020, "2020-08-07"), (2021, "2021-07-09")):
        maxima = years["MaxTime"].sel(season_year=year).values
        assert not np.isnat(maxima).any()
        assert np.all(np.abs((maxima - np.datetime64(peak)) / np.timedelta64(1, "D")) <= 10), year
    years.close()
