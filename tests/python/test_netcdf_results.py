"""``orvi run --format NetCDF`` on three years of dated dekads, read back as
a user reads it: xarray decodes the times as dates near the true peaks, one
season-year a slice, every variable says what it holds, and rioxarray and
GDAL see the input's coordinate system and grid."""

import subprocess

import numpy as np
import pytest

xr = pytest.importorskip("xarray")
rioxarray = pytest.importorskip("rioxarray")
gdal = pytest.importorskip("osgeo.gdal")
osr = pytest.importorskip("osgeo.osr")

YEARS = (2019, 2020, 2021)
# Dekads: the 1st, 11th and 21st of every month, 36 dates a year.
DATES = np.array([np.datetime64("%d-%02d-%02d" % (y, m, d))
                  for y in YEARS for m in range(1, 13) for d in (1, 11, 21)])
# One hump a year; the second year's peak a week before 1 January.
PEAKS = np.array(["2019-05-30", "2020-12-24", "2021-07-19"], dtype="datetime64[D]")
LINES, COLUMNS = 3, 4
EPSG = 32631
TRANSFORM = (300000.0, 250.0, 0.0, 1500000.0, 0.0, -250.0)
BASE, AMPLITUDE = 0.2, 0.5
INI = """ImageDir         = ""
WorkDir          = ""
GenericFileName  = "results/n_"
ListFileName     = "ndvi.tif"
SampleRate       = 10
"""


def shift(y, x):
    """Days by which the pixel's humps are moved."""
    return 2.0 * y - 3.0 * x


def write_stack(path):
    """A Float32 GeoTIFF stack, one band a date, each band's description its date."""
    driver = gdal.GetDriverByName("GTiff")
    stack = driver.Create(str(path), COLUMNS, LINES, len(DATES), gdal.GDT_Float32)
    stack.SetGeoTransform(TRANSFORM)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(EPSG)
    stack.SetProjection(srs.ExportToWkt())
    values = np.full((len(DATES), LINES, COLUMNS), BASE)
    for y in range(LINES):
        for x in range(COLUMNS):
            for peak in PEAKS:
                offset = (DATES - peak) / np.timedelta64(1, "D") - shift(y, x)
                values[:, y, x] += AMPLITUDE * np.exp(-offset ** 2 / (2 * 30.0 ** 2))
    for k, date in enumerate(DATES):
        band = stack.GetRasterBand(k + 1)
        band.WriteArray(values[k].astype(np.float32))
        band.SetDescription(str(date))
    stack = None


@pytest.fixture(scope="module")
def run(cli, tmp_path_factory):
    folder = tmp_path_factory.mktemp("netcdf")
    write_stack(folder / "ndvi.tif")
    (folder / "n.ini").write_text(INI)
    done = subprocess.run([cli, "run", "--format", "NetCDF", "-C", str(folder), "n.ini"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr + done.stdout
    return folder / "results" / "n_seasons.nc"


def test_times_decode_as_dates_near_each_years_peak(run):
    with xr.open_dataset(run) as ds:
        np.testing.assert_array_equal(ds["season_year"].values, YEARS)
        got = ds["MaxTime"]
        assert got.dims == ("season_year", "y", "x")
        assert got.shape == (len(YEARS), LINES, COLUMNS)
        assert np.issubdtype(got.dtype, np.datetime64)
        assert got.encoding["units"] == "days since 1970-01-01"
        for y in range(LINES):
            for x in range(COLUMNS):
                truth = PEAKS + np.timedelta64(int(round(shift(y, x))), "D")
                days_off = (got.values[:, y, x] - truth) / np.timedelta64(1, "D")
                # Within one sampling interval of the true peak.
                assert np.all(np.abs(days_off) <= 10), (y, x, got.values[:, y, x])
        # The level of the hump's top, in the input's own units.
        np.testing.assert_allclose(ds["MaxLevel"].values, BASE + AMPLITUDE, atol=0.05)
        # The other times are dates too, in the order a season has them.
        assert np.issubdtype(ds["OnsetTime"].dtype, np.datetime64)
        assert np.all(ds["OnsetTime"].values < got.values)


TIMES = ("OnsetTime", "MaxTime", "PlateauStartTime", "PlateauEndTime")
LEVELS = ("BaseLine", "OnsetLevel", "MaxLevel", "PlateauLevel")


def test_every_variable_says_what_it_holds(run):
    with xr.open_dataset(run, decode_times=False) as ds:
        assert ds.attrs["Conventions"] == "CF-1.8"
        names = [name for name, var in ds.data_vars.items() if var.dims == ("season_year", "y", "x")]
        assert set(TIMES + LEVELS) <= set(names)
        long_names = set()
        for name in names:
            attrs = ds[name].attrs
            assert attrs.get("long_name"), name
            long_names.add(attrs["long_name"])
            assert attrs["grid_mapping"] == "crs", name
            assert ds[name].encoding["_FillValue"] == -9999, name
        # Each its own name, not the input's.
        assert len(long_names) == len(names)
        # Times are days since the epoch (so that readers show dates); levels
        # are in the input's units, which a GeoTIFF does not give.
        for name in TIMES:
            assert ds[name].attrs["units"] == "days since 1970-01-01", name
        for name in LEVELS:
            assert "since" not in ds[name].attrs.get("units", ""), name


def test_rioxarray_and_gdal_see_the_inputs_grid(run):
    with xr.open_dataset(run, decode_coords="all") as ds:
        assert ds["MaxTime"].rio.crs is not None
        assert ds["MaxTime"].rio.crs.to_epsg() == EPSG
        np.testing.assert_allclose(ds["MaxTime"].rio.transform()[:6],
                                   (TRANSFORM[1], TRANSFORM[2], TRANSFORM[0],
                                    TRANSFORM[4], TRANSFORM[5], TRANSFORM[3]))
    variable = gdal.Open('NETCDF:"%s":MaxTime' % run)
    assert variable is not None
    assert (variable.RasterXSize, variable.RasterYSize, variable.RasterCount) == (COLUMNS, LINES, len(YEARS))
    np.testing.assert_allclose(variable.GetGeoTransform(), TRANSFORM)
    srs = variable.GetSpatialRef()
    assert srs is not None and srs.GetAuthorityCode(None) == str(EPSG)


def test_the_parameter_files_result_format_is_taken_when_the_run_names_none(run, cli, tmp_path):
    """ResultFormat = NetCDF in the parameter file writes the same variables
    as --format NetCDF; --format on the command line still decides."""
    write_stack(tmp_path / "ndvi.tif")
    (tmp_path / "n.ini").write_text(INI + "ResultFormat     = NetCDF\n")
    done = subprocess.run([cli, "run", "-C", str(tmp_path), "n.ini"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr + done.stdout
    written = tmp_path / "results" / "n_seasons.nc"
    assert sorted(p.name for p in (tmp_path / "results").iterdir()) == ["n_seasons.nc"]
    with xr.open_dataset(written, decode_times=False) as got, xr.open_dataset(run, decode_times=False) as want:
        assert sorted(got.data_vars) == sorted(want.data_vars)
        for name in want.data_vars:
            np.testing.assert_array_equal(got[name].values, want[name].values, err_msg=name)

    done = subprocess.run([cli, "run", "--format", "GTiff", "-C", str(tmp_path), "n.ini"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr + done.stdout
    assert (tmp_path / "results" / "n_MaxTime.tif").exists()
