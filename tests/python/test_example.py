"""detect_stack on the bundled example equals the whole-map run of orvi: the
values it returns, coded as the result images code them, are the bytes of the
result images that ``orvi run`` writes."""

import os
import shutil
import subprocess

import numpy as np
import pytest

import orvi
from ida_support import IdaImage, encode, load_series

TIMES = ("OnsetTime", "MaxTime", "PlateauStartTime", "PlateauEndTime")


@pytest.fixture(scope="module")
def example_run(cli, source_dir, tmp_path_factory):
    """A copy of the example folder after ``orvi run`` on it."""
    folder = tmp_path_factory.mktemp("example") / "sahel"
    shutil.copytree(os.path.join(source_dir, "examples", "sahel"), folder,
                    ignore=shutil.ignore_patterns("results", "stdout.txt", "stderr.txt", "tmp"))
    (folder / "results").mkdir()
    subprocess.run([cli, "run", "--threads", "2", "-C", str(folder), "sahel.ini"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return folder


@pytest.fixture(scope="module")
def series(example_run):
    params = orvi.Params.load(example_run / "sahel.ini")
    stack, raw, images = load_series(str(example_run), params.ListFileName)
    return params, stack, raw, images


def expected_bytes(example_run, params, name):
    return IdaImage(example_run / "results" / f"{params.GenericFileName.split('/')[-1]}{name}.img")


def coded(values, quantity, params, model, skipped):
    """The result image's bytes for these values: the model image's coding (the
    second image), times against SeasonBeginMin; a pixel that was not
    processed keeps the model's byte where the model is missing there."""
    if quantity in TIMES:
        m, b = 1.0, float(params.SeasonBeginMin)
    else:
        m, b = model.m, model.b
    out = encode(values, m, b, model.lower, model.upper, model.missing)
    keep = skipped & ~model.valid()
    out[keep] = model.pixels[keep]
    return out


def test_the_example_has_what_the_comparison_needs(series):
    params, stack, _, images = series
    assert stack.shape == (36, 256, 256)
    assert images.count(None) == 1  # the "missing" list entry
    missing = np.isnan(stack).sum(axis=0)
    assert (missing > orvi.MAX_MISSING).any() and (missing <= orvi.MAX_MISSING).any()


def test_detect_stack_equals_the_whole_map_run_on_the_example(example_run, series):
    params, stack, _, images = series
    result, counts = orvi.detect_stack(stack, None, params, dtype=np.float64, return_counts=True)
    skipped = np.isnan(stack).sum(axis=0) > orvi.MAX_MISSING
    assert counts["skipped"] == skipped.sum()
    assert counts["found"] > 0.5 * stack.shape[1] * stack.shape[2]
    model = images[1]
    for name in orvi.QUANTITIES:
        image = expected_bytes(example_run, params, name)
        ours = coded(result[name], name, params, model, skipped)
        differ = np.argwhere(ours != image.pixels)
        assert differ.size == 0, (
            f"{name}: {len(differ)} pixels differ, first at line, column {differ[0]}: "
            f"value {result[name][tuple(differ[0])]!r}, byte {ours[tuple(differ[0])]} "
            f"instead of {image.pixels[tuple(differ[0])]}")


def test_float32_results_are_the_whole_map_values_rounded_once(series):
    # Levels often sit exactly on a step of the image coding (a smoothed value
    # equal to a decoded sample), where rounding to float32 may land on either
    # side of it: the float32 results are the double values rounded, and the
    # byte-exact comparison above is made in double precision.
    params, stack, _, _ = series
    single = orvi.detect_stack(stack, None, params, threads=2)
    double = orvi.detect_stack(stack, None, params, dtype=np.float64, threads=2)
    for name in orvi.QUANTITIES:
        assert single[name].dtype == np.float32
        np.testing.assert_array_equal(single[name], double[name].astype(np.float32), err_msg=name)


def test_stored_bytes_with_scale_offset_and_nodata_give_the_same_values(series):
    params, stack, raw, images = series
    ref = images[0]
    nodata = [c for c in range(256) if not ref.lower <= c <= ref.upper]
    from_bytes = orvi.detect_stack(raw, None, params, scale=ref.m, offset=ref.b, nodata=nodata,
                                   dtype=np.float64, threads=2)
    from_values = orvi.detect_stack(stack, None, params, dtype=np.float64, threads=2)
    for name in orvi.QUANTITIES:
        np.testing.assert_array_equal(from_bytes[name], from_values[name], err_msg=name)
