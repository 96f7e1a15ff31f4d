"""The season detection on xarray DataArrays, in memory or on Dask.

    import orvi.xr
    ds = orvi.xr.seasons(da, params=orvi.Params.load("run.ini"))

When ``da`` is Dask-backed the detection runs chunk by chunk through
``xarray.apply_ufunc(..., dask="parallelized")``, so the same call works with
the local schedulers and on a ``distributed`` cluster.

A series of several season-years (more than 366 days from its first date to
its last, or any series when the parameters set SeasonYearStart) gives one
season per season-year: the results gain a "season_year" dimension (see
``seasons``).
"""

import warnings

import numpy as np

from . import QUANTITY_TABLE, SECOND_SEASON_PREFIX, Params, result_names, series_days
from . import _days_and_params, _days_from_dates, _detect_stack, _is_datetime_like, _origin_of
from . import _orvi

__all__ = ["seasons", "days_of"]

# Quantities counted in days (dates or durations); the others are levels in
# the units of the values.
_IN_DAYS = frozenset(q.name for q in QUANTITY_TABLE if q.unit == "days")

# Quantities per day or times days (rates, integrals): the units of the values
# with "day-1" or "day" after them.
_PER_DAY = frozenset(q.name for q in QUANTITY_TABLE if q.unit == "index/day")
_TIMES_DAYS = frozenset(q.name for q in QUANTITY_TABLE if q.unit == "index*days")

# Quantities that are dates: with a calendar they can be given as dates.
_DATES = frozenset(q.name for q in QUANTITY_TABLE if q.is_time)

# What each result holds, for its long_name attribute.
_LONG_NAMES = {q.name: q.label for q in QUANTITY_TABLE}

# Attributes that describe how the input was stored or scaled; they do not
# apply to the results (float values, NaN where not measured).
_STORAGE_ATTRS = ("scale_factor", "add_offset", "_FillValue", "missing_value", "valid_range",
                  "valid_min", "valid_max", "_Unsigned", "dtype", "nodatavals", "scales", "offsets")


def days_of(da, time_dim="time", params=None):
    """The days the detection uses for the dates of ``da`` along ``time_dim``.

    - A datetime-like coordinate (NumPy datetime64 or cftime dates): the days
      since 1 January of the first date's year, that 1 January being day 1,
      with fractions of a day kept. A series that starts on 5 January 2000,
      ten days apart, has days 5, 15, 25, ...; the days go on past the end of
      the year (31 December 2000 is day 366, 1 January 2001 day 367).
    - A numeric coordinate: its values are the days.
    - No coordinate: the days of the parameters, date k (from 0) being day
      k * SampleRate + DayOfImage.

    The days must increase.
    """
    if time_dim not in da.dims:
        raise ValueError("%r is not a dimension of the array (dimensions: %s)"
                         % (time_dim, ", ".join(map(str, da.dims))))
    count = da.sizes[time_dim]
    if time_dim not in da.coords:
        return series_days(count, params)
    values = np.asarray(da.coords[time_dim].values)
    if _is_datetime_like(values):
        return _days_from_dates(values, "the %r coordinate" % time_dim)
    if values.dtype.kind in "iuf":
        return values.astype(np.float64)
    raise ValueError("the %r coordinate is neither dates nor numbers (%s); give days= explicitly"
                     % (time_dim, values.dtype))


def _row_name(name):
    """The quantity table's name of a result (a second season's without its prefix)."""
    return name[len(SECOND_SEASON_PREFIX):] if name.startswith(SECOND_SEASON_PREFIX) else name


def _detect_block(block, days, params, threads, scale, offset, nodata, origin=None, years=0):
    """The quantities of a block whose last axis is time; with ``years``
    season-years (the series' day 1 being ``origin``), their last axis is the
    season-year."""
    lead = block.shape[:-1]
    names = result_names(params)
    if block.size == 0:
        shape = lead + (years,) if years else lead
        return tuple(np.empty(shape, dtype=np.float32) for _ in names)
    stack = np.moveaxis(block, -1, 0).reshape(block.shape[-1], 1, -1)
    # The days are numbers here and their spacing was checked once by seasons().
    result = _detect_stack(stack, days, params, threads, scale=scale, offset=offset,
                           nodata=nodata, valid_range=None, progress=None, dtype=np.float32,
                           return_counts=False, check_spacing=False,
                           origin=origin if years else None)
    if years:
        return tuple(np.moveaxis(result[name].reshape((years,) + lead), 0, -1) for name in names)
    return tuple(result[name].reshape(lead) for name in names)


def _result_attrs(attrs, quantity, times):
    """The attributes of a result: the input's descriptive attributes without
    those of its storage, its name or its units, and the quantity's own."""
    kept = {k: v for k, v in attrs.items()
            if k not in _STORAGE_ATTRS and k not in ("long_name", "standard_name", "units")}
    second = quantity != _row_name(quantity)
    quantity = _row_name(quantity)
    kept["long_name"] = _LONG_NAMES.get(quantity, quantity)
    if second:
        kept["long_name"] += " (second season)"
    if quantity in _DATES:
        kept.update(times)
    elif quantity in _IN_DAYS:
        kept["units"] = "day"
    elif quantity in _PER_DAY or quantity in _TIMES_DAYS:
        day = "day-1" if quantity in _PER_DAY else "day"
        kept["units"] = "%s %s" % (attrs["units"], day) if attrs.get("units") else day
    elif "units" in attrs:
        kept["units"] = attrs["units"]
    return kept


def _first_number(value):
    """A number from an attribute that may be a scalar or one value per band."""
    values = np.atleast_1d(np.asarray(value, dtype=np.float64)).ravel()
    if values.size == 0 or not np.all(values == values[0]):
        raise ValueError("the bands of the array are scaled differently (%r): decode them first, "
                         "or give scale= and offset=" % (value,))
    return float(values[0])


def _decoding(da, scale, offset, nodata):
    """How the samples are decoded: scale, offset, nodata and a sentence that
    says where they came from. Attributes that describe a stored coding
    (scale_factor, add_offset, _FillValue, missing_value, nodatavals, as
    rioxarray.open_rasterio leaves them) mean that the values were not decoded
    yet; xarray.open_dataset decodes them and keeps them in the encoding
    instead, where they no longer apply."""
    attrs = da.attrs
    said = []
    if scale is None and offset is None:
        if "scale_factor" in attrs or "scales" in attrs:
            scale = _first_number(attrs.get("scale_factor", attrs.get("scales")))
            said.append("scale_factor %r" % scale)
        if "add_offset" in attrs or "offsets" in attrs:
            offset = _first_number(attrs.get("add_offset", attrs.get("offsets")))
            said.append("add_offset %r" % offset)
    if nodata is None:
        for key in ("_FillValue", "missing_value", "nodatavals"):
            if key in attrs:
                codes = np.atleast_1d(np.asarray(attrs[key], dtype=np.float64)).ravel()
                nodata = [float(c) for c in codes if not np.isnan(c)] or None
                if nodata is not None:
                    said.append("%s %s" % (key, ", ".join("%r" % c for c in nodata)))
                break
    if said:
        how = "samples decoded with the input's " + " and ".join(said)
    else:
        how = "samples taken as decoded values (the input's attributes give no scale or offset)"
    return scale, offset, nodata, how


def _grid_mapping(da):
    """The name of the grid-mapping variable the results refer to, when the
    array holds it; a warning when the array names one it does not hold."""
    name = da.encoding.get("grid_mapping", da.attrs.get("grid_mapping"))
    if name is None or name in da.coords:
        return name
    warnings.warn("the array refers to the grid-mapping variable %r but does not hold it, so the "
                  "results carry no coordinate system: open the file with "
                  "xarray.open_dataset(..., decode_coords=\"all\") or pass the Dataset and the "
                  "variable's name" % (name,), UserWarning, stacklevel=3)
    return None


def _first_january(values):
    """1 January of the first date's year, the date of day 1."""
    first = values.flat[0]
    if np.issubdtype(values.dtype, np.datetime64):
        return first.astype("datetime64[Y]").astype("datetime64[ns]")
    return type(first)(first.year, 1, 1)


def _days_as_dates(result, origin):
    """Day numbers (day 1 = origin) as datetime64[ns], NaT where NaN."""
    nanoseconds = (result.astype(np.float64) - 1.0) * 86400e9
    return origin + nanoseconds.round().astype("timedelta64[ns]")


def seasons(da, params=None, time_dim="time", *, days=None, scale=None, offset=None,
            nodata=None, threads=None, times=None, variable=None):
    """Detects the growing season at every point of a DataArray.

    da: a DataArray with the dates along ``time_dim`` and any other dimensions
        (typically y and x), NumPy- or Dask-backed, of any integer or real
        type; or a Dataset and the name of its ``variable`` (its grid-mapping
        variable then goes with the results).
    params: an orvi.Params (default: Params()).
    days: one day per date; by default taken from the time coordinate by the
        rule of ``orvi.xr.days_of`` (datetime-like: days since 1 January of the
        first date's year, that day being day 1; numeric: the values; none:
        the parameters' SampleRate and DayOfImage). Dates (from the coordinate
        or given here) also set the detection's SampleRate to their median
        spacing, with a warning when the parameters say otherwise.
    scale, offset, nodata: how samples are decoded, as in orvi.detect_stack
        (NaN is always missing). By default they come from the attributes that
        describe a stored coding (scale_factor, add_offset, _FillValue,
        missing_value, nodatavals, as rioxarray.open_rasterio leaves them);
        without such attributes the values are taken as decoded. The results'
        attribute "orvi_input_values" says which.
    threads: threads per block; default every core for an in-memory array and
        1 for a Dask array (Dask runs the blocks in parallel).
    times: "dates" (the default when the time coordinate holds datetime64
        dates) gives the time quantities as datetime64 dates, NaT where not
        measured; "days" gives day numbers (float32, NaN where not measured)
        with the date of day 1 in the attribute "day_1" (for several
        season-years, in the coordinate "day_1" along "season_year").

    A series that spans more than 366 days, or any series when the parameters
    set SeasonYearStart ("07-01"), is detected season-year by season-year
    (season-year y beginning on SeasonYearStart, or 1 January, of year y; see
    the orvi module's help): every result then has a leading "season_year"
    dimension, labelled by the calendar year in which each season-year begins
    (1, 2, ... for numeric days), with the coordinate "day_1", the date of
    each season-year's day 1 (for dates). Day numbers count from that day 1;
    dates are dates. A series of a year or less without SeasonYearStart gives
    no such dimension, as it always did. There is no need to split a
    multi-year array by year first.

    Returns a Dataset of every quantity (orvi.ALL_QUANTITIES; with
    params.Season2 also the second season's, orvi.result_names) (float32
    levels and days, NaN where not measured or not processed), with the array's other dimensions
    and coordinates (its grid-mapping variable, a CRS written by rioxarray,
    is kept) and its descriptive attributes; each result has its own
    long_name, and units (the levels keep the input's units). Dask chunks
    along ``time_dim`` are joined first: the detection needs whole profiles.
    """
    import xarray as xr

    if isinstance(da, xr.Dataset):
        if variable is None or variable not in da.data_vars:
            raise ValueError("a Dataset needs variable= naming one of its variables (%s)"
                             % ", ".join(map(str, da.data_vars)))
        dataset, da = da, da[variable]
        mapping = da.encoding.get("grid_mapping", da.attrs.get("grid_mapping"))
        if mapping is not None and mapping in dataset.variables and mapping not in da.coords:
            da = da.assign_coords({mapping: dataset[mapping]})
    if not isinstance(da, xr.DataArray):
        raise TypeError("seasons() takes an xarray.DataArray, got %s" % type(da).__name__)
    if params is None:
        params = Params()
    if not isinstance(params, Params):
        raise TypeError("params must be an orvi.Params or None, got %s" % type(params).__name__)
    params.check()
    if times not in (None, "dates", "days"):
        raise ValueError("times must be \"dates\" or \"days\", got %r" % (times,))
    if time_dim not in da.dims:
        raise ValueError("%r is not a dimension of the array (dimensions: %s)"
                         % (time_dim, ", ".join(map(str, da.dims))))
    dates = None
    if days is None and time_dim in da.coords:
        coordinate = np.asarray(da.coords[time_dim].values)
        if coordinate.size and _is_datetime_like(coordinate):
            dates = coordinate
    if days is None:
        days = dates if dates is not None else days_of(da, time_dim, params)
    elif np.asarray(days).size and _is_datetime_like(np.asarray(days)):
        dates = np.asarray(days)
    if np.shape(days) != (da.sizes[time_dim],):
        raise ValueError("days must hold one day per date: %d dates, %s days"
                         % (da.sizes[time_dim], np.shape(days)))
    if dates is not None:
        numeric = _days_from_dates(dates)
        if np.any(np.diff(numeric) <= 0):
            raise ValueError("the dates must increase")
    days, params = _days_and_params(days, params)
    days = np.asarray(days, dtype=np.float64)
    if da.dtype.kind not in "iuf":
        raise ValueError("the array must hold real or integer numbers, not %s" % da.dtype)
    if times is None:
        times = "dates" if dates is not None and np.issubdtype(dates.dtype, np.datetime64) else "days"
    if times == "dates" and (dates is None or not np.issubdtype(dates.dtype, np.datetime64)):
        raise ValueError("times=\"dates\" needs datetime64 dates (in the time coordinate or days=)")
    scale, offset, nodata, how = _decoding(da, scale, offset, nodata)
    grid_mapping = _grid_mapping(da)

    dask_backed = da.chunks is not None
    if dask_backed:
        axis = da.get_axis_num(time_dim)
        if len(da.chunks[axis]) > 1:
            da = da.chunk({time_dim: -1})
    if threads is None:
        threads = 1 if dask_backed else 0

    names = result_names(params)
    # The season-years, decided once for every block.
    day_one = _origin_of(dates) if dates is not None else ""
    years = _orvi._season_years(days, day_one, params)
    count = 0 if years is None else len(years)
    outputs = xr.apply_ufunc(
        _detect_block, da,
        input_core_dims=[[time_dim]],
        output_core_dims=[["season_year"] if count else [] for _ in names],
        dask="parallelized",
        output_dtypes=[np.float32 for _ in names],
        dask_gufunc_kwargs={"output_sizes": {"season_year": count}} if count else None,
        kwargs=dict(days=days, params=params, threads=threads, scale=scale, offset=offset,
                    nodata=nodata, origin=day_one, years=count),
        keep_attrs=False,
    )
    ds = xr.Dataset({name: out for name, out in zip(names, outputs)})
    if count:
        ds = ds.transpose("season_year", ...)
        ds = ds.assign_coords(season_year=("season_year", [label for label, _, _ in years]))
        if dates is not None:
            ds = ds.assign_coords(day_1=("season_year", np.array(
                [start for _, start, _ in years], dtype="datetime64[D]").astype("datetime64[ns]")))
    if times == "dates":
        origin = ds["day_1"] if count else _first_january(dates)
        time_attrs = {}
        for name in names:
            if _row_name(name) in _DATES:
                ds[name] = _days_as_dates(ds[name], origin)
                if count:
                    ds[name] = ds[name].transpose("season_year", ...)
    else:
        day_1 = str(_first_january(dates))[:10] if dates is not None and not count else None
        time_attrs = {"units": "day"}
        if day_1 is not None:
            time_attrs["day_1"] = day_1
    for name in names:
        ds[name].attrs = _result_attrs(da.attrs, name, time_attrs)
        ds[name].attrs.pop("grid_mapping", None)
        if grid_mapping is not None:
            ds[name].encoding["grid_mapping"] = grid_mapping
    ds.attrs = {k: v for k, v in da.attrs.items()
                if k not in _STORAGE_ATTRS and k not in ("long_name", "standard_name", "units",
                                                          "grid_mapping")}
    ds.attrs["orvi_input_values"] = how
    return ds
