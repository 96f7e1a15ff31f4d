import _thread
import math
import threading

import numpy as np
import pytest

import orvi

DATES, LINES, COLUMNS = 36, 6, 7
DAYS = np.arange(DATES) * 10.0 + 5.0
PARAMS = orvi.Params(SeasonBeginMin=30, SeasonEndMax=350, GrowthTimeMax=200)


def make_stack(seed=3):
    """Humps of varied place, width and height with noise; some pixels flat;
    missing dates: none, up to 3 (processed) and 4 or more (not processed)."""
    rng = np.random.default_rng(seed)
    top = rng.uniform(100, 280, (LINES, COLUMNS))
    width = rng.uniform(15, 50, (LINES, COLUMNS))
    amplitude = rng.uniform(0.0, 0.7, (LINES, COLUMNS))
    d = DAYS[:, None, None]
    stack = 0.15 + amplitude * np.exp(-((d - top) ** 2) / (2 * width ** 2))
    stack += rng.normal(0, 0.02, stack.shape)
    missing_counts = rng.integers(0, 7, (LINES, COLUMNS))
    for y in range(LINES):
        for x in range(COLUMNS):
            stack[rng.choice(DATES, missing_counts[y, x], replace=False), y, x] = np.nan
    return stack


STACK = make_stack()


def per_pixel(stack, params):
    """What each pixel should hold, from the single-profile detection and the
    missing-date rule."""
    expected = {name: np.full(stack.shape[1:], np.nan) for name in orvi.ALL_QUANTITIES}
    for y in range(stack.shape[1]):
        for x in range(stack.shape[2]):
            profile = stack[:, y, x]
            if np.isnan(profile).sum() > orvi.MAX_MISSING:
                continue
            for name, value in orvi.detect(DAYS, profile, params).items():
                expected[name][y, x] = value
    return expected


EXPECTED = per_pixel(STACK, PARAMS)


def assert_same(result, expected, dtype):
    for name in orvi.QUANTITIES:
        assert result[name].dtype == dtype
        assert result[name].shape == (LINES, COLUMNS)
        np.testing.assert_array_equal(result[name], expected[name].astype(dtype), err_msg=name)


def test_each_pixel_is_the_profile_detection_under_the_missing_date_rule():
    counts = np.isnan(STACK).sum(axis=0)
    assert (counts > 3).any() and ((counts > 0) & (counts <= 3)).any()
    assert np.isfinite(EXPECTED["MaxTime"]).sum() >= 5 and np.isnan(EXPECTED["MaxTime"][counts <= 3]).any()
    result, tally = orvi.detect_stack(STACK, DAYS, PARAMS, return_counts=True)
    assert_same(result, EXPECTED, np.float32)
    filled = tally.pop("filled")
    assert tally == {"skipped": int((counts > 3).sum()), "processed": int((counts <= 3).sum()),
                     "found": int(np.isfinite(EXPECTED["OnsetLevel"]).sum())}
    # Only processed pixels with two or more missing dates can need filling.
    assert 0 <= filled <= int(((counts >= 2) & (counts <= 3)).sum())
    # In double precision the values are those of the profile detection, bit for bit.
    assert_same(orvi.detect_stack(STACK, DAYS, PARAMS, dtype=np.float64), EXPECTED, np.float64)
    # Skipped pixels are NaN in every quantity.
    for name in orvi.QUANTITIES:
        assert np.isnan(result[name][counts > 3]).all()


def test_the_number_of_threads_does_not_change_the_result():
    one = orvi.detect_stack(STACK, DAYS, PARAMS, threads=1, dtype=np.float64)
    for threads in (2, 3, 0, 50):
        other = orvi.detect_stack(STACK, DAYS, PARAMS, threads=threads, dtype=np.float64)
        for name in orvi.QUANTITIES:
            np.testing.assert_array_equal(other[name], one[name])


def test_stored_samples_decode_with_scale_offset_and_nodata():
    scale, offset = 0.004, -0.08
    codes = np.clip(np.round((np.nan_to_num(STACK, nan=0) - offset) / scale), 1, 254).astype(np.uint8)
    codes[np.isnan(STACK)] = 255
    codes[0, 0, :3] = 0  # a second missing code
    decoded = codes.astype(np.float64) * scale + offset
    decoded[(codes == 255) | (codes == 0)] = np.nan
    expected = orvi.detect_stack(decoded, DAYS, PARAMS, dtype=np.float64)
    for dtype in (np.uint8, np.int16, np.uint16, np.int32, np.int64, np.uint64, np.float32, np.float64):
        got = orvi.detect_stack(codes.astype(dtype), DAYS, PARAMS, scale=scale, offset=offset,
                                nodata=[0, 255], dtype=np.float64)
        for name in orvi.QUANTITIES:
            np.testing.assert_array_equal(got[name], expected[name], err_msg=f"{dtype} {name}")


def test_layout_and_byte_order_of_the_array_do_not_matter():
    expected = orvi.detect_stack(STACK, DAYS, PARAMS)
    half = STACK.astype(np.float16)
    variants = {
        "fortran order": (np.asfortranarray(STACK), STACK),
        "transposed view": (np.ascontiguousarray(STACK.transpose(2, 1, 0)).transpose(2, 1, 0), STACK),
        "big endian": (STACK.astype(">f8"), STACK),
        "float16": (half, half.astype(np.float32)),
    }
    for label, (variant, same_as) in variants.items():
        got = orvi.detect_stack(variant, DAYS, PARAMS)
        want = expected if same_as is STACK else orvi.detect_stack(same_as, DAYS, PARAMS)
        for name in orvi.QUANTITIES:
            np.testing.assert_array_equal(got[name], want[name], err_msg=f"{label} {name}")
    reversed_columns = orvi.detect_stack(STACK[:, :, ::-1], DAYS, PARAMS)
    np.testing.assert_array_equal(reversed_columns["MaxTime"], expected["MaxTime"][:, ::-1])


def test_default_days_come_from_the_parameters():
    params = orvi.Params(SampleRate=8, DayOfImage=3)
    expected = orvi.detect_stack(STACK, np.arange(DATES) * 8.0 + 3.0, params)
    got = orvi.detect_stack(STACK, None, params)
    np.testing.assert_array_equal(got["MaxTime"], expected["MaxTime"])
    np.testing.assert_array_equal(orvi.series_days(3, params), [3.0, 11.0, 19.0])


def test_progress_is_reported_up_to_the_last_line():
    calls = []
    orvi.detect_stack(STACK, DAYS, PARAMS, threads=2, progress=lambda done, total: calls.append((done, total)))
    assert calls and calls[-1] == (LINES, LINES)
    assert all(total == LINES for _, total in calls)
    assert [done for done, _ in calls] == sorted(done for done, _ in calls)


def test_an_exception_in_the_progress_callback_stops_the_run():
    big = np.tile(STACK, (1, 300, 40))  # long enough for the callback to be called while working

    class Stop(Exception):
        pass

    def stop(done, total):
        raise Stop(done)

    with pytest.raises(Stop):
        orvi.detect_stack(big, DAYS, PARAMS, threads=2, progress=stop)


def test_ctrl_c_stops_the_run():
    big = np.tile(STACK, (1, 300, 40))  # several seconds of work
    calls = []
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            orvi.detect_stack(big, DAYS, PARAMS, threads=1, progress=lambda d, t: calls.append(d))
    finally:
        timer.cancel()
    assert big.shape[1] not in calls  # stopped before the last line


def test_empty_grids_give_empty_results():
    result = orvi.detect_stack(np.zeros((DATES, 0, 4)), DAYS, PARAMS)
    assert all(result[name].shape == (0, 4) for name in orvi.QUANTITIES)


@pytest.mark.parametrize("kwargs, message", [
    (dict(values=STACK[0]), "three dimensions"),
    (dict(values=STACK[None]), "three dimensions"),
    (dict(values=STACK.astype(complex)), "real"),
    (dict(values=STACK > 0), "real"),
    (dict(values=STACK.astype(object)), "real"),
    (dict(days=DAYS[:-1]), "one day per date"),
    (dict(days=DAYS[::-1]), "increase"),
    (dict(days=np.r_[DAYS[:-1], np.inf]), "finite"),
    (dict(values=np.where(np.isnan(STACK), np.inf, STACK)), "infinite"),
    (dict(values=STACK * 1e300, scale=1e300), "infinite"),
    (dict(values=np.zeros((0, 2, 2)), days=[]), "at least one"),
    (dict(threads=-1), "threads"),
    (dict(threads=1.5), "threads"),
    (dict(threads=2 ** 63), "threads must be at most"),
    (dict(scale=float("nan")), "scale"),
    (dict(offset="a"), "offset"),
    (dict(nodata=[[1, 2], [3, 4]]), "nodata"),
    (dict(dtype=np.int32), "dtype"),
    (dict(progress=3), "progress"),
])
def test_bad_inputs_raise_value_error(kwargs, message):
    args = dict(values=STACK, days=DAYS, params=PARAMS)
    args.update(kwargs)
    values = args.pop("values")
    with pytest.raises(ValueError, match=message):
        orvi.detect_stack(values, **args)


def test_nan_params_cannot_be_made_and_out_of_range_ones_are_refused(tmp_path):
    with pytest.raises(ValueError):
        orvi.Params(HumpampMin=math.nan)
    ini = tmp_path / "p.ini"
    ini.write_text("PlateauCutOff = 250\n")
    with pytest.raises(ValueError, match="PlateauCutOff"):
        orvi.detect_stack(STACK, DAYS, orvi.Params.load(ini))


def test_masked_samples_are_missing_values():
    """A masked array is taken as the same samples with NaN where masked,
    whatever their type, with a scale, offset and nodata as usual."""
    mask = np.isnan(STACK)
    stored = np.where(mask, 0, np.round(STACK * 10000)).astype(np.int16)
    unmasked_nan = np.where(mask, np.nan, stored.astype(np.float64))
    for values, reference in [
        (np.ma.masked_array(stored, mask), unmasked_nan),
        (np.ma.masked_array(stored.astype(np.float32), mask), np.where(mask, np.nan, stored).astype(np.float32)),
    ]:
        got = orvi.detect_stack(values, DAYS, PARAMS, scale=0.0001, nodata=-3000)
        want = orvi.detect_stack(reference, DAYS, PARAMS, scale=0.0001, nodata=-3000)
        for name in orvi.QUANTITIES:
            np.testing.assert_array_equal(got[name], want[name], err_msg=name)
    # Without the mask the zeros are samples: some pixels differ.
    plain = orvi.detect_stack(stored, DAYS, PARAMS, scale=0.0001, nodata=-3000)
    masked = orvi.detect_stack(np.ma.masked_array(stored, mask), DAYS, PARAMS, scale=0.0001, nodata=-3000)
    assert not np.array_equal(plain["MaxTime"], masked["MaxTime"], equal_nan=True)


@pytest.mark.parametrize("max_missing, allowed", [(5, 5), ("10%", 3), ("15%", 5), (0, 0)])
def test_max_missing_sets_how_many_missing_dates_a_processed_pixel_may_have(max_missing, allowed):
    params = PARAMS.copy()
    params.MaxMissing = max_missing
    counts = np.isnan(STACK).sum(axis=0)
    assert (counts > allowed).any() and (counts <= allowed).any()
    result, tally = orvi.detect_stack(STACK, DAYS, params, return_counts=True)
    assert tally["processed"] == int((counts <= allowed).sum())
    assert tally["skipped"] == int((counts > allowed).sum())
    for name in orvi.QUANTITIES:
        assert np.isnan(result[name][counts > allowed]).all()
    # Where both process a pixel, the limit changes nothing of its season.
    both = counts <= min(allowed, orvi.MAX_MISSING)
    for name in orvi.QUANTITIES:
        np.testing.assert_array_equal(result[name][both], EXPECTED[name][both].astype(np.float32))


def test_optional_parameters_are_carried_and_checked():
    p = orvi.Params()
    assert (p.MaxMissing, p.SeasonYearStart, p.SeasonYearMargin) == (None, None, None)
    p = orvi.Params(MaxMissing="10%", SeasonYearStart="07-01", SeasonYearMargin=30)
    assert (p.MaxMissing, p.SeasonYearStart, p.SeasonYearMargin) == ("10%", "07-01", 30)
    p.MaxMissing = 4
    assert p.MaxMissing == 4
    for name, value in [("MaxMissing", "150%"), ("MaxMissing", "x"), ("MaxMissing", -1),
                        ("SeasonYearStart", "02-30"), ("SeasonYearStart", 701), ("SeasonYearMargin", 400)]:
        with pytest.raises((ValueError, TypeError)):
            setattr(p, name, value)
    p.SeasonYearStart = None
    assert p.SeasonYearStart is None
