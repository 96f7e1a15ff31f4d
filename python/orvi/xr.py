"""The season detection on xarray DataArrays, in memory or on Dask.

    import orvi.xr
    ds = orvi.xr.seasons(da, params=orvi.Params.load("run.ini"))

When ``da`` is Dask-backed the detection runs chunk by chunk through
``xarray.apply_ufunc(..., dask="parallelized")``, so the same call works with
the local schedulers and on a ``distributed`` cluster.
"""

import numpy as np

from . import QUANTITIES, QUANTITY_TABLE, Params, detect_stack, series_days

__all__ = ["seasons", "days_of"]

# Quantities counted in days (dates or durations); the others are levels in
# the units of the values.
_IN_DAYS = frozenset(q.name for q in QUANTITY_TABLE if q.unit == "days")

# Attributes that describe how the input was stored or scaled; they do not
# apply to the results (float values, NaN where not measured).
_STORAGE_ATTRS = ("scale_factor", "add_offset", "_FillValue", "missing_value", "valid_range",
                  "valid_min", "valid_max", "_Unsigned", "dtype", "nodatavals", "scales", "offsets")


def _is_datetime_like(values):
    if np.issubdtype(values.dtype, np.datetime64):
        return True
    if values.dtype == object and values.size > 0:
        first = values.flat[0]
        return all(hasattr(first, attr) for attr in ("year", "month", "day")) and hasattr(
            first, "timetuple")
    return False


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
        if np.issubdtype(values.dtype, np.datetime64):
            if np.isnat(values).any():
                raise ValueError("the %r coordinate holds a missing date (NaT)" % time_dim)
            year = values[0].astype("datetime64[Y]")
            start = year.astype("datetime64[ns]")
            return (values.astype("datetime64[ns]") - start) / np.timedelta64(1, "D") + 1.0
        first = values.flat[0]
        start = type(first)(first.year, 1, 1)
        return np.array([(t - start).total_seconds() / 86400.0 + 1.0 for t in values],
                        dtype=np.float64)
    if values.dtype.kind in "iuf":
        return values.astype(np.float64)
    raise ValueError("the %r coordinate is neither dates nor numbers (%s); give days= explicitly"
                     % (time_dim, values.dtype))


def _detect_block(block, days, params, threads, scale, offset, nodata):
    """The quantities of a block whose last axis is time."""
    lead = block.shape[:-1]
    if block.size == 0:
        return tuple(np.empty(lead, dtype=np.float32) for _ in QUANTITIES)
    stack = np.moveaxis(block, -1, 0).reshape(block.shape[-1], 1, -1)
    result = detect_stack(stack, days, params, threads, scale=scale, offset=offset,
                          nodata=nodata)
    return tuple(result[name].reshape(lead) for name in QUANTITIES)


def _result_attrs(attrs, quantity):
    kept = {k: v for k, v in attrs.items() if k not in _STORAGE_ATTRS}
    if quantity in _IN_DAYS:
        kept.pop("units", None)
        kept["units"] = "day"
    kept["long_name"] = quantity
    return kept


def seasons(da, params=None, time_dim="time", *, days=None, scale=None, offset=None,
            nodata=None, threads=None):
    """Detects the growing season at every point of a DataArray.

    da: a DataArray with the dates along ``time_dim`` and any other dimensions
        (typically y and x), NumPy- or Dask-backed, of any integer or real type.
    params: an orvi.Params (default: Params()).
    days: one day per date; by default taken from the time coordinate by the
        rule of ``orvi.xr.days_of`` (datetime-like: days since 1 January of the
        first date's year, that day being day 1; numeric: the values; none:
        the parameters' SampleRate and DayOfImage).
    scale, offset, nodata: how samples are decoded, as in orvi.detect_stack
        (NaN is always missing).
    threads: threads per block; default every core for an in-memory array and
        1 for a Dask array (Dask runs the blocks in parallel).

    Returns a Dataset of the eight quantities (float32, NaN where not measured
    or not processed), with the array's other dimensions and coordinates (a
    CRS written by rioxarray is kept) and its attributes. Dask chunks along
    ``time_dim`` are joined first: the detection needs whole profiles.
    """
    import xarray as xr

    if not isinstance(da, xr.DataArray):
        raise TypeError("seasons() takes an xarray.DataArray, got %s" % type(da).__name__)
    if params is None:
        params = Params()
    if not isinstance(params, Params):
        raise TypeError("params must be an orvi.Params or None, got %s" % type(params).__name__)
    params.check()
    if days is None:
        days = days_of(da, time_dim, params)
    elif time_dim not in da.dims:
        raise ValueError("%r is not a dimension of the array" % (time_dim,))
    days = np.asarray(days, dtype=np.float64)
    if days.shape != (da.sizes[time_dim],):
        raise ValueError("days must hold one day per date: %d dates, %s days"
                         % (da.sizes[time_dim], days.shape))
    if da.dtype.kind not in "iuf":
        raise ValueError("the array must hold real or integer numbers, not %s" % da.dtype)

    dask_backed = da.chunks is not None
    if dask_backed:
        axis = da.get_axis_num(time_dim)
        if len(da.chunks[axis]) > 1:
            da = da.chunk({time_dim: -1})
    if threads is None:
        threads = 1 if dask_backed else 0

    outputs = xr.apply_ufunc(
        _detect_block, da,
        input_core_dims=[[time_dim]],
        output_core_dims=[[] for _ in QUANTITIES],
        dask="parallelized",
        output_dtypes=[np.float32 for _ in QUANTITIES],
        kwargs=dict(days=days, params=params, threads=threads, scale=scale, offset=offset,
                    nodata=nodata),
        keep_attrs=False,
    )
    ds = xr.Dataset({name: out for name, out in zip(QUANTITIES, outputs)})
    grid_mapping = da.encoding.get("grid_mapping", da.attrs.get("grid_mapping"))
    for name in QUANTITIES:
        ds[name].attrs = _result_attrs(da.attrs, name)
        if grid_mapping is not None and "grid_mapping" not in ds[name].attrs:
            ds[name].encoding["grid_mapping"] = grid_mapping
    ds.attrs = {k: v for k, v in da.attrs.items() if k not in _STORAGE_ATTRS}
    return ds
