"""Season detection on vegetation-index time series, from Python.

``orvi.detect`` runs the detection on one profile, ``orvi.detect_stack`` on
every pixel of a 3-D array (dates x lines x columns), and ``orvi.xr.seasons``
on an xarray DataArray, in memory or on Dask. ``orvi.Params`` holds the
parameters and reads and writes parameter files.

The eight quantities, in this order (``orvi.QUANTITIES``)::

    BaseLine, OnsetLevel, OnsetTime, MaxLevel, MaxTime,
    PlateauLevel, PlateauStartTime, PlateauEndTime

and after them those measured against the season's amplitude (MaxLevel -
BaseLine), whose results the whole-map run writes only when asked::

    StartOfSeason, EndOfSeason, SeasonLength, Amplitude,
    SmallIntegral, LargeIntegral, GreenUpRate, SenescenceRate

``orvi.ALL_QUANTITIES`` names all of them; ``detect``, ``detect_stack`` and
``orvi.xr.seasons`` return all of them. (``orvi.QUANTITIES`` stays the eight,
so that code written for them keeps working.)

With ``params.Season2 = 1`` they also return the second accepted season of
the profile: every quantity again, named with the prefix
``orvi.SECOND_SEASON_PREFIX`` ("Season2BaseLine", ..., "Season2SenescenceRate"),
NaN where there is no second season. ``orvi.result_names(params)`` lists the
names returned for a parameter set.

Levels are in the units of the values, times are days on the scale of the
given days, integrals index x days, rates index per day. A quantity that was
not measured is NaN. ``orvi.QUANTITY_TABLE`` describes each of them, in the
same order, as the library does: its name, its label in the desktop's
dialog, its unit ("index", "days", "index*days" or "index/day"), whether it
is a date, the parameter-file key of its result flag, its result file suffix
and whether it is opt-in.

Days may be given as numbers or as dates (NumPy datetime64, or date objects
such as cftime's). Dates count from 1 January of the first date's year, that
day being day 1, and the detection then takes the median spacing of the
dates as the parameters' SampleRate (the windows SeasonBeginMin and
SeasonEndMax are turned into samples with it); a SampleRate that differs is
named in a warning. Numeric days are used as given, with a warning when their
spacing differs from SampleRate.

A series that spans more than a year (more than 366 days from its first date
to its last), or any series when the parameters set SeasonYearStart (a month
and day such as "07-01"), is detected season-year by season-year: season-year
y begins on SeasonYearStart (1 January when it is not set) of year y, and its
profile holds its own dates and those up to SeasonYearMargin days (default
90) before and after it. Each season-year's times count from its own day 1
(its first day); SeasonBeginMin and SeasonEndMax, and the missing-data rule
of detect_stack, apply within it; a season belongs to the season-year that
holds its maximum. ``orvi.detect`` and ``orvi.detect_stack`` then return a
``SeasonYearResults``: the same dict of quantities with a leading season-year
axis, and the season-years' labels and day-1 dates as attributes. A series
of a year or less without SeasonYearStart gives what it always gave.

``orvi.RasterSeries`` opens a series of rasters (GeoTIFF and anything GDAL
reads) as the whole-map run does, and ``orvi.detect_series`` detects it block
by block of lines, so that a map of any size needs memory for one block only.
"""

import collections
import math
import warnings

import numpy as np

from ._orvi import (ALL_QUANTITIES, BUILD_COMMIT, MAX_MISSING, MISSING_VALUE, QUANTITIES,
                    SECOND_SEASON_PREFIX, VERSION, Params)
from . import _orvi

__all__ = ["Params", "detect", "detect_stack", "QUANTITIES", "ALL_QUANTITIES", "QUANTITY_TABLE", "Quantity",
           "SECOND_SEASON_PREFIX", "result_names",
           "MISSING_VALUE", "MAX_MISSING", "series_days", "RasterSeries", "detect_series",
           "SeasonYearResults",
           "VERSION", "BUILD_COMMIT"]

# One row of the library's quantity table.
Quantity = collections.namedtuple("Quantity", ["name", "label", "unit", "is_time", "key", "suffix", "opt_in"])
Quantity.__doc__ = """A season quantity: name, dialog label, unit ("index", "days", "index*days"
or "index/day"), whether it is a date (is_time), parameter-file key of its result flag,
result file suffix, whether its result is only written when asked for (opt_in)."""

QUANTITY_TABLE = tuple(Quantity(*row) for row in _orvi._QUANTITY_ROWS)


def _python_version(number, commit):
    """The version in Python's form: the number, and the commit of a build
    from a checkout as a local label ("1.0.0.1+60eb2a27d818.modified")."""
    return number + ("+" + commit.replace("-", ".") if commit else "")


# The build's version: the project's version number (as `orvi --version`
# prints it), with the git commit when the module was built from a checkout.
__version__ = _python_version(VERSION, BUILD_COMMIT)


# The most worker threads detect_stack takes (the extension's C int).
_MOST_THREADS = 2 ** 31 - 1


def _params_or_default(params):
    if params is None:
        return Params()
    if not isinstance(params, Params):
        raise TypeError("params must be an orvi.Params or None, got %r" % (type(params).__name__,))
    return params


def _real_array(values, what):
    """A NumPy array of real or integer numbers (ValueError for anything else)."""
    values = _masked_as_missing(values, what)
    try:
        array = np.asarray(values)
    except Exception as error:  # ragged lists and the like
        raise ValueError("%s must be an array of numbers: %s" % (what, error)) from None
    if array.dtype.kind == "b" or array.dtype.kind not in "iuf":
        raise ValueError("%s must hold real or integer numbers, not %s" % (what, array.dtype))
    return array


def _masked_as_missing(values, what):
    """A masked array's samples with the masked ones as NaN (missing values);
    anything else unchanged. Integer samples become float64, which holds them
    exactly, so that they are decoded and compared with nodata as before.
    Days cannot be masked: ValueError."""
    if not isinstance(values, np.ma.MaskedArray):
        return values
    data = np.ma.getdata(values)
    mask = np.ma.getmaskarray(values)
    if not mask.any():
        return data
    if what == "days":
        raise ValueError("days cannot be masked: every date needs its day")
    if data.dtype.kind not in "iuf":
        return data  # refused by _real_array with its type
    kind = data.dtype if data.dtype.kind == "f" and data.dtype.itemsize >= 4 else np.float64
    return np.where(mask, np.nan, data.astype(kind))


def series_days(count, params=None):
    """The days of a series of ``count`` dates sampled as the parameters say:
    date k (from 0) is day k * SampleRate + DayOfImage."""
    params = _params_or_default(params)
    params.check()
    return np.arange(count, dtype=np.float64) * params.SampleRate + params.DayOfImage


def _is_datetime_like(values):
    """Whether an array holds dates (datetime64, or date objects such as cftime's)."""
    if np.issubdtype(values.dtype, np.datetime64):
        return True
    if values.dtype == object and values.size > 0:
        first = values.flat[0]
        return all(hasattr(first, attr) for attr in ("year", "month", "day")) and hasattr(
            first, "timetuple")
    return False


def _days_from_dates(values, what="the dates"):
    """Days since 1 January of the first date's year, that day being day 1,
    with fractions of a day kept (the days go on past the end of the year)."""
    values = np.asarray(values)
    if np.issubdtype(values.dtype, np.datetime64):
        if np.isnat(values).any():
            raise ValueError("%s hold a missing date (NaT)" % what)
        start = values.flat[0].astype("datetime64[Y]").astype("datetime64[ns]")
        return (values.astype("datetime64[ns]") - start) / np.timedelta64(1, "D") + 1.0
    first = values.flat[0]
    start = type(first)(first.year, 1, 1)
    return np.array([(t - start).total_seconds() / 86400.0 + 1.0 for t in values.flat],
                    dtype=np.float64).reshape(values.shape)


def _origin_of(days):
    """The date of day 1 of ``days`` as "YYYY-01-01" (1 January of the first
    date's year) when they are dates; "" for day numbers, whose season-years
    are counted in years of 365 days from day 1."""
    if days is None:
        return ""
    raw = np.asarray(_masked_as_missing(days, "days"))
    if not raw.size or not _is_datetime_like(raw):
        return ""
    first = raw.flat[0]
    if np.issubdtype(raw.dtype, np.datetime64):
        if np.isnat(first):
            return ""  # refused with its message where the days are converted
        year = int(str(first.astype("datetime64[Y]")))
    else:
        year = first.year
    return "%04d-01-01" % year


class SeasonYearResults(dict):
    """The quantities of a series detected season-year by season-year: a dict
    of quantity name to array, each array's first axis being the season-year.

    season_years: the season-years' labels (int array), the calendar year in
        which each begins (1, 2, ... for day numbers, counted in years of 365
        days from day 1).
    day_1: the date of each season-year's day 1 (datetime64[D] array), or
        None for day numbers. The time quantities of a season-year count from
        its day 1: day d is the date day_1 + (d - 1) days.
    series_day_1: the day, on the scale of the series' days, that is each
        season-year's day 1 (float array): a season-year's day d is the
        series' day series_day_1 + d - 1.
    """

    def __init__(self, quantities, years):
        super().__init__(quantities)
        self.season_years = np.array([label for label, _, _ in years], dtype=np.int64)
        dated = all(day_one is not None for _, day_one, _ in years) and len(years) > 0
        self.day_1 = (np.array([day_one for _, day_one, _ in years], dtype="datetime64[D]")
                      if dated else None)
        self.series_day_1 = np.array([start for _, _, start in years], dtype=np.float64)


def _median_spacing(days):
    steps = np.diff(np.asarray(days, dtype=np.float64))
    steps = steps[np.isfinite(steps)]
    return float(np.median(steps)) if steps.size else None


def _days_and_params(days, params, stacklevel=3):
    """The numeric days and the parameters the detection uses for ``days``.

    Dates become days (see the module's help) and the median spacing of the
    dates, rounded to whole days, becomes SampleRate on a copy of the
    parameters; a SampleRate that differs is named in a warning. Numeric days
    are returned as given with the parameters unchanged, and a warning when
    their median spacing differs from SampleRate.
    """
    raw = _masked_as_missing(days, "days")
    raw = np.asarray(raw)
    if raw.size and _is_datetime_like(raw):
        numeric = _days_from_dates(raw)
        spacing = _median_spacing(numeric)
        if spacing is None:
            return numeric, params
        rate = max(1, int(round(spacing)))
        if rate != params.SampleRate:
            warnings.warn("the dates are %g days apart (median): the detection uses SampleRate %d "
                          "instead of the parameters' %d" % (spacing, rate, params.SampleRate),
                          UserWarning, stacklevel=stacklevel)
            params = params.copy()
            params.SampleRate = rate
        return numeric, params
    numeric = _real_array(raw, "days")
    spacing = _median_spacing(numeric) if numeric.ndim == 1 else None
    if spacing is not None and spacing > 0 and abs(spacing - params.SampleRate) >= 0.5:
        warnings.warn("the days are %g apart (median) but SampleRate is %d: the detection's "
                      "windows count samples of SampleRate days; give dates, or set SampleRate "
                      "to the spacing" % (spacing, params.SampleRate),
                      UserWarning, stacklevel=stacklevel)
    return numeric, params


def _as_quantity(value):
    return math.nan if value == MISSING_VALUE else value


def result_names(params=None):
    """The names of the quantities detect, detect_stack and orvi.xr.seasons
    return for `params` (default: Params()): ALL_QUANTITIES, then with
    params.Season2 set the second season's, SECOND_SEASON_PREFIX + name."""
    params = _params_or_default(params)
    if params.Season2:
        return ALL_QUANTITIES + tuple(SECOND_SEASON_PREFIX + name for name in ALL_QUANTITIES)
    return ALL_QUANTITIES


def detect(days, values, params=None):
    """Detects the growing season on one profile.

    days: 1-D array of the profile's days, finite and increasing, or of its
        dates (see the module's help: dates also set SampleRate).
    values: 1-D array of the same length; NaN or -9999 marks a missing value,
        and so does a masked sample of a numpy.ma masked array.
    params: an orvi.Params (default: Params()).

    Returns a dict of every quantity (orvi.ALL_QUANTITIES) of the first
    season found, and with params.Season2 of the second (orvi.result_names),
    as floats; NaN where a quantity was not measured (all NaN
    when no season is found). The values are bit for bit those of
    ``orvi signal --json`` on the same profile. Unlike detect_stack, a profile
    with many missing values is still processed.

    A series of several season-years (see the module's help) gives a
    SeasonYearResults instead: each quantity a 1-D float64 array, one value
    per season-year, the times counted from each season-year's day 1.
    """
    params = _params_or_default(params)
    origin = _origin_of(days)
    days, params = _days_and_params(days, params)
    values = _real_array(values, "values")
    years = _orvi._season_years(_real_array(days, "days"), origin, params)
    if years is not None:
        rows = _orvi._detect_profile_years(days, values, params, origin)
        names = result_names(params)
        per_year = np.array(rows, dtype=np.float64).reshape(len(years), len(names))
        per_year[per_year == MISSING_VALUE] = np.nan
        return SeasonYearResults({name: per_year[:, q].copy() for q, name in enumerate(names)},
                                 years)
    result = _orvi._detect_profile(days, values, params)
    return {name: _as_quantity(value) for name, value in zip(result_names(params), result)}


def _nodata_list(nodata):
    if nodata is None:
        return []
    codes = np.atleast_1d(np.asarray(nodata))
    if codes.ndim != 1 or codes.dtype.kind not in "iuf":
        raise ValueError("nodata must be a number or a sequence of numbers")
    codes = codes.astype(np.float64)
    return [float(c) for c in codes if not math.isnan(c)]


def _finite_option(value, name):
    if value is None:
        return None
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ValueError("%s must be a number, got %r" % (name, value)) from None
    if not math.isfinite(number):
        raise ValueError("%s must be a finite number, got %r" % (name, value))
    return number


def _valid_range(valid_range):
    """(min, max) of valid stored samples as two optional finite numbers."""
    if valid_range is None:
        return (None, None)
    try:
        low, high = valid_range
    except (TypeError, ValueError):
        raise ValueError("valid_range must be a pair (min, max), got %r" % (valid_range,))
    low = _finite_option(low, "valid_range minimum")
    high = _finite_option(high, "valid_range maximum")
    if low is not None and high is not None and low > high:
        raise ValueError("valid_range: the minimum %r is above the maximum %r" % (low, high))
    return (low, high)


def detect_stack(values, days=None, params=None, threads=0, *, scale=None, offset=None,
                 nodata=None, valid_range=None, progress=None, dtype=np.float32,
                 return_counts=False):
    """Detects the growing season at every pixel of a stack of images.

    values: 3-D array (dates, lines, columns) of any integer or real type.
        A sample is decoded as ``sample * scale + offset`` (each part only when
        given); a sample equal to ``nodata`` (a number or a sequence of
        numbers, compared before decoding, in single precision for a float32
        array), NaN, or outside ``valid_range`` (a pair (min, max) of stored
        samples, both included; None on a side leaves it open) is missing, and
        so is a value of -9999 after decoding. This is the rule by which
        ``orvi run`` reads the same samples from rasters. A masked sample of a
        numpy.ma masked array is missing too.
    days: 1-D array of one day per date, finite and increasing, or the dates
        themselves (see the module's help: dates also set SampleRate); None
        takes the days of the parameters (orvi.series_days).
    params: an orvi.Params (default: Params()).
    threads: worker threads; 0 uses every core. The Python lock is released
        while the detection runs.
    progress: callable(lines_done, lines_total), called now and then from the
        calling thread while the detection runs and once at the end; an
        exception it raises (or Ctrl-C) stops the run and is raised here.
    dtype: float32 (default) or float64, the type of the result arrays.
        float64 holds exactly the values the whole-map run computes; float32
        holds them rounded once, which can move a level that sits exactly on
        a step of an image coding to the step below (code the float64 values
        to reproduce result images byte for byte).
    return_counts: also return a dict of counts (processed, found, skipped,
        filled: the processed pixels whose missing dates were filled; pixels
        times season-years for a series of several season-years).

    Returns a dict of 2-D arrays (lines, columns), one per quantity
    (orvi.ALL_QUANTITIES). Each pixel is handled as the whole-map run handles it:
    a profile with more than orvi.MAX_MISSING (3) missing dates, or than
    params.MaxMissing allows when it is set (a count, or a percentage of the
    dates such as "10%"), is not processed, the others are detected on the
    given days (missing dates that would reach the smoothed curve are first
    filled by linear interpolation in time); the values are those the
    whole-map run stores before its result images' byte coding, NaN where
    a quantity was not measured or the pixel was not processed.

    A series of several season-years (see the module's help) gives a
    SeasonYearResults: each quantity a 3-D array (season-years, lines,
    columns), the missing-data rule counted on each season-year's own dates
    (a percentage MaxMissing of its own dates) and the times counted from
    each season-year's day 1.
    """
    return _detect_stack(values, days, params, threads, scale=scale, offset=offset,
                         nodata=nodata, valid_range=valid_range, progress=progress, dtype=dtype,
                         return_counts=return_counts, check_spacing=True, origin=_origin_of(days))


def _detect_stack(values, days, params, threads, *, scale, offset, nodata, valid_range,
                  progress, dtype, return_counts, check_spacing, origin=None):
    """origin: the date of day 1 ("" for day numbers) to detect a series of
    several season-years season-year by season-year; None detects the series
    whole."""
    params = _params_or_default(params)
    array = _real_array(values, "values")
    if array.ndim != 3:
        raise ValueError("values must have three dimensions (dates, lines, columns), got %d"
                         % array.ndim)
    if array.dtype == np.float16:
        array = array.astype(np.float32)
    elif not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    if days is None:
        days = series_days(array.shape[0], params)
    elif check_spacing:
        days, params = _days_and_params(days, params, stacklevel=4)
    days = _real_array(days, "days")
    out_type = np.dtype(dtype)
    if out_type not in (np.dtype(np.float32), np.dtype(np.float64)):
        raise ValueError("dtype must be float32 or float64, got %s" % out_type)
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)):
        raise ValueError("threads must be a whole number, got %r" % (threads,))
    if threads > _MOST_THREADS:
        raise ValueError("threads must be at most %d, got %d" % (_MOST_THREADS, threads))
    if progress is not None and not callable(progress):
        raise ValueError("progress must be callable or None")
    planes, counts, years = _orvi._detect_stack(
        array, days, params, int(threads), _finite_option(scale, "scale"),
        _finite_option(offset, "offset"), _nodata_list(nodata), _valid_range(valid_range),
        progress, out_type == np.dtype(np.float64), origin)
    names = result_names(params)
    result = dict(zip(names, planes)) if years is None else SeasonYearResults(zip(names, planes), years)
    return (result, counts) if return_counts else result


class RasterSeries:
    """The dates of a series, one image per date in date order: IDA images or
    rasters GDAL reads (GeoTIFF, COG, NetCDF subdatasets in GDAL's syntax,
    VRT, ...).

    Each image is opened and decoded by the rule of the whole-map run
    (``orvi run``): an IDA image by its byte coding, another raster from its
    first band, raw * scale factor + offset, with the nodata value, NaN and
    samples outside the valid range missing. The images must share one grid
    (size, geotransform, coordinate system). A raster GDAL reads is read by
    blocks of lines; an IDA image is held whole (one byte a pixel).

    names: the images' names, in date order; None for a date without image
        (its values are all missing, as a "missing" entry of an image list).

    Raises ValueError naming the image when one cannot be opened, and naming
    the first one that is not on the grid of the first and how it differs.
    """

    def __init__(self, names):
        if isinstance(names, (str, bytes)):
            raise ValueError("names must be a sequence of raster names, not one name")
        self.names = [None if name is None else str(name) for name in names]
        opened = [None if name is None else _orvi._open_raster(name) for name in self.names]
        present = [raster for raster in opened if raster is not None]
        if not present:
            raise ValueError("a series needs at least one image")
        first = present[0]
        for k, other in enumerate(opened, start=1):
            if other is None or other is first:
                continue
            difference = _orvi._grid_difference(first, other)
            if difference:
                raise ValueError("image %d (%s) is not on the grid of image %d (%s): %s"
                                 % (k, other.name, opened.index(first) + 1, first.name, difference))
        self._dates = opened
        self._rasters = present

    @classmethod
    def from_params(cls, params):
        """The series of a parameter set's image list (ListFileName), its
        names taken as ``orvi run`` takes them (relative names from ImageDir
        or the working folder), "missing" entries as dates without image."""
        return cls(_orvi._series_images(params))

    def __len__(self):
        return len(self._dates)

    @property
    def lines(self):
        return self._rasters[0].height

    @property
    def columns(self):
        return self._rasters[0].width

    @property
    def geotransform(self):
        """GDAL's geotransform of the grid (of the pixel corners)."""
        return self._rasters[0].geotransform

    @property
    def has_geotransform(self):
        return self._rasters[0].has_geotransform

    @property
    def is_ida(self):
        """True when the dates are IDA images (the first one is)."""
        return self._rasters[0].is_ida

    @property
    def crs_wkt(self):
        """The grid's coordinate system as WKT; "" when the rasters have none."""
        return self._rasters[0].crs_wkt

    def read(self, first, count):
        """Lines first .. first + count - 1 (from 0) of every date, decoded, as
        a float64 array (dates, count, columns), NaN where a date has no value.
        ValueError naming the raster when one cannot be read."""
        block = np.empty((len(self._dates), count, self.columns), dtype=np.float64)
        for k, raster in enumerate(self._dates):
            if raster is None:
                block[k] = np.nan
            else:
                block[k] = raster.read_lines(int(first), int(count))
        return block


# The most bytes of samples detect_series reads at once by default.
_BLOCK_BYTES = 64 * 1024 * 1024


def _default_block_lines(series):
    per_line = max(1, len(series) * series.columns * 8)
    return max(1, min(series.lines, _BLOCK_BYTES // per_line))


def detect_series(series, days=None, params=None, threads=0, *, block_lines=None, progress=None,
                  dtype=np.float32):
    """Detects the growing season at every pixel of a RasterSeries, block by
    block of lines, as the whole-map run does.

    series: an orvi.RasterSeries (or a sequence of raster names).
    days, params, threads, dtype: as for detect_stack; days None takes the
        days of the parameters (orvi.series_days), as ``orvi run`` does.
    block_lines: image lines read and detected at once (default: as many as
        fit in 64 MiB of samples); the results do not depend on it.
    progress: callable(lines_done, lines_total), called now and then while a
        block is detected and after each block; an exception it raises (or
        Ctrl-C) stops the run and is raised here (to cancel, raise).

    Yields (first_line, quantities) for each block in line order: quantities
    is the dict of eight 2-D arrays (block lines, columns) that detect_stack
    returns for the block, NaN where a quantity was not measured or the pixel
    was not processed. The values are those of ``orvi run`` on the same
    rasters (its GeoTIFF results hold them as float32).
    """
    if not isinstance(series, RasterSeries):
        series = RasterSeries(series)
    params = _params_or_default(params)
    params.check()
    if days is None:
        days = series_days(len(series), params)
    else:
        days, params = _days_and_params(days, params)  # checked once, not for every block
    if block_lines is None:
        block_lines = _default_block_lines(series)
    if isinstance(block_lines, bool) or not isinstance(block_lines, (int, np.integer)) or block_lines < 1:
        raise ValueError("block_lines must be a whole number of at least 1, got %r" % (block_lines,))
    if progress is not None and not callable(progress):
        raise ValueError("progress must be callable or None")
    total = series.lines
    for first in range(0, total, int(block_lines)):
        count = min(int(block_lines), total - first)
        block_progress = None
        if progress is not None:
            def block_progress(done, _count, first=first):
                progress(first + done, total)
        quantities = _detect_stack(series.read(first, count), days, params, threads,
                                   scale=None, offset=None, nodata=None, valid_range=None,
                                   progress=block_progress, dtype=dtype, return_counts=False,
                                   check_spacing=False)
        yield first, quantities
