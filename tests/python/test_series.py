"""Series of images read by the library's own readers (orvi.RasterSeries),
detected block by block (orvi.detect_series), and the module's version."""

import os
import re
import shutil
import subprocess

import numpy as np
import pytest

import orvi
from ida_support import load_series

QUANTITIES = orvi.QUANTITIES


@pytest.fixture(scope="module")
def example(source_dir, tmp_path_factory):
    folder = tmp_path_factory.mktemp("series") / "sahel"
    shutil.copytree(os.path.join(source_dir, "examples", "sahel"), folder,
                    ignore=shutil.ignore_patterns("results", "stdout.txt", "stderr.txt", "tmp"))
    return folder


def test_the_image_list_of_a_parameter_file_reads_as_the_run_reads_it(example):
    params = orvi.Params.load(str(example / "sahel.ini"))
    series = orvi.RasterSeries.from_params(params)
    expected, _raw, images = load_series(str(example), params.ListFileName)
    assert len(series) == len(images) == 36
    assert series.names[19] is None and images[19] is None  # listed as "missing"
    assert all(os.path.isabs(name) for name in series.names if name is not None)
    assert (series.lines, series.columns) == expected.shape[1:]
    assert series.is_ida
    block = series.read(100, 7)
    assert block.shape == (36, 7, series.columns)
    np.testing.assert_array_equal(block, expected[:, 100:107, :])
    assert np.isnan(block[19]).all()


def test_blocks_give_the_values_of_the_whole_stack(example):
    params = orvi.Params.load(str(example / "sahel.ini"))
    series = orvi.RasterSeries.from_params(params)
    whole = orvi.detect_stack(series.read(0, series.lines), None, params, dtype=np.float64)
    seen = []
    lines = 0
    for first, block in orvi.detect_series(series, params=params, block_lines=37,
                                           progress=lambda done, total: seen.append((done, total)),
                                           dtype=np.float64):
        assert first == lines
        count = block[QUANTITIES[0]].shape[0]
        assert count == min(37, series.lines - first)
        for name in QUANTITIES:
            np.testing.assert_array_equal(block[name], whole[name][first:first + count])
        lines += count
    assert lines == series.lines
    assert seen[-1] == (series.lines, series.lines)
    assert [d for d, _ in seen] == sorted(d for d, _ in seen)


def test_a_progress_callback_that_raises_stops_the_blocks(example):
    params = orvi.Params.load(str(example / "sahel.ini"))

    class Stop(Exception):
        pass

    def stop(done, total):
        raise Stop()

    blocks = orvi.detect_series(orvi.RasterSeries.from_params(params), params=params, block_lines=16,
                                progress=stop)
    with pytest.raises(Stop):
        next(blocks)


@pytest.mark.parametrize("case, message", [
    ("other grid", "is not on the grid of image 1"),
    ("no file", "cannot read"),
    ("nothing", "at least one image"),
    ("only missing", "at least one image"),
    ("one name", "sequence of raster names"),
])
def test_series_that_cannot_be_read_are_refused_with_a_message(example, tmp_path, cli, case, message):
    names = [str(example / "d01.img"), str(example / "d02.img")]
    if case == "other grid":
        subprocess.run([os.path.join(os.path.dirname(cli), "..", "..", "tools", "make-example",
                                     "orvi-make-example"), "--out", str(tmp_path / "small"),
                        "--size", "32", "16", "--dates", "2"], check=True, capture_output=True)
        names.append(str(tmp_path / "small" / "d01.img"))
    elif case == "no file":
        names.append(str(tmp_path / "absent.tif"))
    elif case == "nothing":
        names = []
    elif case == "only missing":
        names = [None, None]
    elif case == "one name":
        names = names[0]
    with pytest.raises(ValueError, match=message):
        orvi.RasterSeries(names)


def test_a_parameter_file_without_its_list_is_refused(tmp_path):
    params = orvi.Params()
    params.ListFileName = "absent.lst"
    params.save(str(tmp_path / "p.ini"))
    with pytest.raises(ValueError, match="absent.lst cannot be read"):
        orvi.RasterSeries.from_params(orvi.Params.load(str(tmp_path / "p.ini")))


def test_the_version_is_the_one_of_the_command_line(cli):
    printed = subprocess.run([cli, "--version"], check=True, capture_output=True, text=True).stdout
    match = re.fullmatch(r"orvi (\d+(?:\.\d+)+)(?: \(commit ([0-9a-f]+(?:-modified)?)\))?\n", printed)
    assert match, printed
    assert orvi.VERSION == match.group(1)
    assert orvi.BUILD_COMMIT == (match.group(2) or "")
    expected = match.group(1) + ("+" + match.group(2).replace("-", ".") if match.group(2) else "")
    assert orvi.__version__ == expected
