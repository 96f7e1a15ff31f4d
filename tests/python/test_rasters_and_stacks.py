"""The same samples give the same pixels whether ``orvi run`` reads them as a
series of rasters or ``orvi.detect_stack`` reads them as an array: one rule
decodes a sample (nodata in the band's precision, NaN, scale, offset, valid
range) and one rule handles a pixel (missing-date screening, filling,
detection)."""

import re
import subprocess

import numpy as np
import pytest

import orvi

rasterio = pytest.importorskip("rasterio")

DATES, LINES, COLUMNS = 36, 9, 11
DAYS = np.arange(DATES) * 10.0 + 5.0
INI = """ImageDir         = ""
WorkDir          = ""
GenericFileName  = "results/r_"
ListFileName     = "dates.lst"
SmoothWin        = 5
PlateauCutOff    = 20
SeasonBeginMin   = 30
SeasonEndMax     = 350
GrowthTimeMin    = 15
GrowthTimeMax    = 200
ThresholdBegin   = 0.12
ThresholdEnd     = 0.25
HumpampMin       = 0.1
SampleRate       = 10
DayOfImage       = 5
FirstDaysForLower= 30
InitialDate      = 1/1/00
ProcBaseLine        = 1
ProcOnsetLevel      = 1
ProcOnsetTime       = 1
ProcMaxLevel        = 1
ProcMaxTime         = 1
ProcPlateauLevel    = 1
ProcPlateauStartTime= 1
ProcPlateauEndTime  = 1
"""


def seasonal_values(seed):
    """NDVI-like humps with noise, as (dates, lines, columns) values."""
    rng = np.random.default_rng(seed)
    top = rng.uniform(150, 250, (LINES, COLUMNS))
    width = rng.uniform(25, 45, (LINES, COLUMNS))
    d = DAYS[:, None, None]
    values = 0.15 + rng.uniform(0.3, 0.6, (LINES, COLUMNS)) * np.exp(-((d - top) ** 2) / (2 * width ** 2))
    return values + rng.normal(0, 0.01, values.shape), rng


def missing_dates(rng, count_high=6):
    """Per pixel, a set of dates (0 to count_high - 1 of them, often adjacent)."""
    chosen = np.zeros((DATES, LINES, COLUMNS), bool)
    for y in range(LINES):
        for x in range(COLUMNS):
            n = rng.integers(0, count_high)
            start = rng.integers(0, DATES - n)
            chosen[start:start + n, y, x] = True
    return chosen


def float32_fixture():
    """Float32 values, nodata -0.1 (not exactly a float32) and NaN."""
    values, rng = seasonal_values(11)
    stored = values.astype(np.float32)
    gaps = missing_dates(rng)
    stored[gaps] = np.float32(-0.1)
    stored[:, 0, 0] = np.nan  # a pixel of NaN only
    stored[3, 4, 5] = np.nan
    return stored, dict(nodata=-0.1), dict(nodata=-0.1)


def int16_fixture():
    """Int16 samples, scale 0.0001, offset 0.01, nodata -3000, valid range
    [-2000, 10000] (samples outside it are missing too)."""
    values, rng = seasonal_values(12)
    stored = np.round((values - 0.01) / 0.0001).astype(np.int16)
    gaps = missing_dates(rng)
    stored[gaps] = -3000
    stored[5:8, 2, 3] = 12000   # above the valid range
    stored[10, 6, 6] = -2500    # below it
    return (stored, dict(nodata=-3000, scale=0.0001, offset=0.01, valid_range=(-2000, 10000)),
            dict(nodata=-3000, scales=(0.0001,), offsets=(0.01,), valid_range="-2000,10000"))


def write_series(folder, stored, raster):
    profile = dict(driver="GTiff", width=COLUMNS, height=LINES, count=1, dtype=stored.dtype.name,
                   nodata=raster["nodata"], crs="EPSG:4326",
                   transform=rasterio.transform.from_origin(2.0, 14.0, 0.01, 0.01))
    names = []
    for t in range(DATES):
        name = "d%02d.tif" % (t + 1)
        with rasterio.open(folder / name, "w", **profile) as dst:
            dst.write(stored[t], 1)
            if "scales" in raster:
                dst.scales = raster["scales"]
                dst.offsets = raster["offsets"]
            if "valid_range" in raster:
                dst.update_tags(1, valid_range=raster["valid_range"])
        names.append(name)
    (folder / "dates.lst").write_text("Files, A\n" + "".join("%d, %s\n" % (i + 1, n) for i, n in enumerate(names)))
    (folder / "r.ini").write_text(INI)
    (folder / "results").mkdir()


def summary_count(text, label):
    return int(re.search(r"%s\s+(\d+)" % label, text).group(1))


@pytest.mark.parametrize("fixture", [float32_fixture, int16_fixture], ids=["float32", "int16"])
def test_a_run_on_rasters_and_a_stack_give_the_same_pixels(cli, tmp_path, fixture):
    stored, stack_decoding, raster = fixture()
    write_series(tmp_path, stored, raster)
    run = subprocess.run([cli, "run", "--threads", "2", "--format", "GTiff", "-C", str(tmp_path), "r.ini"],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr + run.stdout

    params = orvi.Params.load(tmp_path / "r.ini")
    result, counts = orvi.detect_stack(stored, DAYS, params, dtype=np.float64, return_counts=True,
                                       **stack_decoding)
    assert counts["processed"] == summary_count(run.stdout, "pixels processed")
    assert counts["skipped"] == summary_count(run.stdout, "skipped for missing data")
    assert counts["filled"] == summary_count(run.stdout, "pixels with dates filled")
    # The fixture exercises every path: skipped, filled and plain pixels.
    assert counts["skipped"] > 0 and counts["filled"] > 0 and counts["processed"] > counts["filled"]

    for name in orvi.QUANTITIES:
        with rasterio.open(tmp_path / "results" / ("r_%s.tif" % name)) as src:
            written = src.read(1).astype(np.float64)
            written[written == src.nodata] = np.nan
        np.testing.assert_array_equal(written, result[name].astype(np.float32).astype(np.float64),
                                      err_msg=name)


def test_a_float32_nodata_matches_in_single_precision():
    values, _ = seasonal_values(13)
    stored = values.astype(np.float32)
    stored[10:15, 0, 0] = np.float32(-0.1)  # five missing dates: not processed
    _, counts = orvi.detect_stack(stored, DAYS, orvi.Params(), nodata=-0.1, return_counts=True)
    assert counts["skipped"] == 1


@pytest.mark.parametrize("valid_range, message", [
    ((1, 0), "above the maximum"),
    ((0, float("nan")), "finite"),
    (3, "pair"),
])
def test_a_bad_valid_range_is_refused(valid_range, message):
    with pytest.raises(ValueError, match=message):
        orvi.detect_stack(np.zeros((DATES, 1, 1)), DAYS, valid_range=valid_range)
