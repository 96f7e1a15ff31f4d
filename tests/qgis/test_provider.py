"""The Orvi Processing provider in QGIS without a display: its whole-map
algorithm gives the values of `orvi run`, cancelling stops it, bad inputs
give QGIS error messages, and the pixel and parameter-file algorithms."""

import os
import subprocess

import numpy as np
import pytest
from osgeo import gdal
from qgis.core import (QgsApplication, QgsProcessingException,
                       QgsProcessingFeedback, QgsProject, QgsRasterLayer, QgsSingleBandPseudoColorRenderer,
                       QgsVectorLayer)

import orvi
import processing

# The results a run writes by default: the quantities that are not opt-in.
QUANTITIES = orvi.QUANTITIES
ORVI = os.environ["ORVI_PROGRAM"]
MAKE_EXAMPLE = os.environ["ORVI_MAKE_EXAMPLE"]


def make_example(folder, *options):
    subprocess.run([MAKE_EXAMPLE, "--geotiff", "--out", str(folder)] + list(options), check=True,
                   capture_output=True)
    return folder


def orvi_run(folder):
    """The results of `orvi run --format GTiff` on the folder's sahel.ini."""
    subprocess.run([ORVI, "run", "--format", "GTiff", "--threads", "2", "-C", str(folder), "sahel.ini"],
                   check=True, capture_output=True)
    return {name: folder / "results" / ("sahel_%s.tif" % name) for name in QUANTITIES}


def images(folder):
    return sorted(str(p) for p in folder.glob("d*.tif"))


def read(path):
    dataset = gdal.Open(str(path))
    band = dataset.GetRasterBand(1)
    return (band.ReadAsArray(), band.GetNoDataValue(), dataset.GetGeoTransform(), dataset.GetProjection())


def assert_same_results(produced, expected):
    for name in QUANTITIES:
        values, nodata, transform, crs = read(produced[name])
        reference, ref_nodata, ref_transform, ref_crs = read(expected[name])
        assert values.dtype == np.float32 and reference.dtype == np.float32
        assert nodata == ref_nodata == -9999
        assert transform == pytest.approx(ref_transform, rel=0, abs=1e-12)
        assert crs == ref_crs
        # Bit for bit the same values, found pixels included.
        assert np.array_equal(values.view(np.uint32), reference.view(np.uint32)), name
        assert (values != -9999).sum() > values.size // 2, name


@pytest.fixture(scope="module")
def example(tmp_path_factory):
    """The bundled example as GeoTIFF (36 dates of 256 x 256), no date missing."""
    folder = make_example(tmp_path_factory.mktemp("example"), "--missing", "0")
    return folder, orvi_run(folder)


@pytest.mark.parametrize("way", ["parameter file", "fields"])
def test_whole_map_on_layers_gives_the_values_of_orvi_run(qgis_app, example, tmp_path, way):
    folder, expected = example
    params = orvi.Params.load(str(folder / "sahel.ini"))
    arguments = {"INPUT": images(folder), "OUTPUT_FOLDER": str(tmp_path), "PREFIX": "plugin_"}
    if way == "parameter file":
        arguments["PARAMETER_FILE"] = str(folder / "sahel.ini")
    else:
        for key in ("SampleRate", "DayOfImage", "SeasonBeginMin", "SeasonEndMax", "FirstDaysForLower",
                    "HumpampMin", "GrowthTimeMin", "GrowthTimeMax", "ThresholdBegin", "ThresholdEnd",
                    "PlateauCutOff"):
            arguments[key] = getattr(params, key)
    result = processing.run("orvi:growingseasonwholemap", arguments)
    produced = {name: tmp_path / ("plugin_%s.tif" % name) for name in QUANTITIES}
    assert sorted(result["OUTPUT_LAYERS"]) == sorted(str(p) for p in produced.values())
    assert_same_results(produced, expected)
    assert not list(tmp_path.glob("*.running*"))


def test_the_image_list_of_a_parameter_file_with_a_missing_date(qgis_app, tmp_path):
    folder = make_example(tmp_path / "listed", "--size", "96", "64")   # date 20 listed as missing
    expected = orvi_run(folder)
    out = tmp_path / "out"
    processing.run("orvi:growingseasonwholemap", {"PARAMETER_FILE": str(folder / "sahel.ini"),
                                                   "OUTPUT_FOLDER": str(out), "PREFIX": "p_"})
    assert_same_results({name: out / ("p_%s.tif" % name) for name in QUANTITIES}, expected)


def test_result_layers_are_loaded_named_and_coloured(qgis_app, example, tmp_path):
    folder, _ = example
    QgsProject.instance().clear()
    processing.runAndLoadResults("orvi:growingseasonwholemap", {
        "INPUT": images(folder), "PARAMETER_FILE": str(folder / "sahel.ini"), "QUANTITIES": [2, 3],
        "OUTPUT_FOLDER": str(tmp_path), "PREFIX": "shown_"})
    names = sorted(layer.name() for layer in QgsProject.instance().mapLayers().values())
    assert names == ["MaxLevel (index)", "OnsetTime (day)"]
    for layer in QgsProject.instance().mapLayers().values():
        assert isinstance(layer, QgsRasterLayer) and layer.isValid()
        assert isinstance(layer.renderer(), QgsSingleBandPseudoColorRenderer)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["shown_MaxLevel.tif", "shown_OnsetTime.tif"]
    QgsProject.instance().clear()


class CancellingFeedback(QgsProcessingFeedback):
    """Cancels at the first progress the run reports."""

    def __init__(self):
        super().__init__()
        self.reports = 0
        self.progressChanged.connect(self._cancel)

    def _cancel(self, _value):
        self.reports += 1
        self.cancel()


def test_cancel_stops_the_run_and_writes_nothing(qgis_app, example, tmp_path):
    folder, _ = example
    feedback = CancellingFeedback()
    # Blocks of a few lines, so the run sees the cancel long before its end.
    os.environ["ORVI_PLUGIN_BLOCK_LINES"] = "8"
    try:
        with pytest.raises(QgsProcessingException, match="cancelled"):
            processing.run("orvi:growingseasonwholemap", {
                "INPUT": images(folder), "PARAMETER_FILE": str(folder / "sahel.ini"),
                "OUTPUT_FOLDER": str(tmp_path), "PREFIX": "c_"}, feedback=feedback)
    finally:
        del os.environ["ORVI_PLUGIN_BLOCK_LINES"]
    assert feedback.reports >= 1
    assert feedback.progress() < 100
    assert list(tmp_path.iterdir()) == []


@pytest.fixture(scope="module")
def other_grid(tmp_path_factory):
    return make_example(tmp_path_factory.mktemp("small"), "--size", "64", "48", "--dates", "3")


@pytest.mark.parametrize("case", ["different grids", "not a raster", "unreadable parameter file",
                                  "no images", "parameters out of range"])
def test_bad_inputs_give_qgis_error_messages(qgis_app, example, other_grid, tmp_path, case):
    folder, _ = example
    arguments = {"INPUT": images(folder)[:4], "OUTPUT_FOLDER": str(tmp_path)}
    expected = {
        "different grids": "not on the grid of image 1",
        "not a raster": "Incorrect parameter value for INPUT",
        "unreadable parameter file": "cannot be used",
        "no images": "Give the images",
        "parameters out of range": "cannot be used",
    }[case]
    if case == "different grids":
        arguments["INPUT"] = images(folder)[:2] + images(other_grid)[:1]
    elif case == "not a raster":
        text = tmp_path / "notes.txt"
        text.write_text("not an image\n")
        arguments["INPUT"] = images(folder)[:2] + [str(text)]
    elif case == "unreadable parameter file":
        broken = tmp_path / "broken.ini"
        broken.write_text("SampleRate = many\n")
        arguments["PARAMETER_FILE"] = str(broken)
    elif case == "no images":
        arguments["INPUT"] = []
    elif case == "parameters out of range":
        bad = orvi.Params.load(str(folder / "sahel.ini"))
        bad.SeasonBeginMin, bad.SeasonEndMax = 300, 100
        bad.save(str(tmp_path / "bad.ini"))
        arguments["PARAMETER_FILE"] = str(tmp_path / "bad.ini")
    with pytest.raises(QgsProcessingException) as raised:
        processing.run("orvi:growingseasonwholemap", arguments)
    message = str(raised.value)
    assert "Traceback" not in message
    assert expected in message, message
    assert not list(tmp_path.glob("*.tif"))


def test_season_of_one_pixel_matches_the_whole_map(qgis_app, example, tmp_path):
    folder, expected = example
    column, line = 200, 150  # from 1
    transform = read(expected["MaxTime"])[2]
    x = transform[0] + (column - 0.5) * transform[1]
    y = transform[3] + (line - 0.5) * transform[5]
    figure = tmp_path / "pixel.png"
    result = processing.run("orvi:seasonofonepixel", {
        "POINT": "%r,%r [EPSG:4326]" % (x, y), "INPUT": images(folder),
        "PARAMETER_FILE": str(folder / "sahel.ini"), "OUTPUT_TABLE": "memory:", "OUTPUT_FIGURE": str(figure)})
    table = result["OUTPUT_TABLE"]
    if isinstance(table, str):
        table = QgsVectorLayer(table)
    rows = {f["quantity"]: f for f in table.getFeatures()}
    # Every quantity of the table, the opt-in ones too.
    assert set(rows) == set(orvi.ALL_QUANTITIES)
    found = 0
    for name in QUANTITIES:
        whole = read(expected[name])[0][line - 1, column - 1]
        value = rows[name]["value"]
        assert rows[name]["column"] == column and rows[name]["line"] == line
        assert rows[name]["unit"] == ("day" if name.endswith("Time") else "index")
        if whole == -9999:
            assert value is None or value != value or str(value) == "NULL"
        else:
            assert np.float32(value) == whole, name
            found += 1
    assert found == len(QUANTITIES)
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_a_point_outside_the_images_is_refused(qgis_app, example):
    folder, _ = example
    with pytest.raises(QgsProcessingException, match="outside the images"):
        processing.run("orvi:seasonofonepixel", {
            "POINT": "-50,-50 [EPSG:4326]", "INPUT": images(folder)[:3],
            "PARAMETER_FILE": str(folder / "sahel.ini"), "OUTPUT_TABLE": "memory:"})


def test_parameter_files_load_and_write_back(qgis_app, example, tmp_path):
    folder, _ = example
    loaded = processing.run("orvi:loadparameterfile", {"FILE": str(folder / "sahel.ini")})
    source = orvi.Params.load(str(folder / "sahel.ini"))
    assert loaded["SeasonBeginMin"] == source.SeasonBeginMin == 40
    assert loaded["GrowthTimeMax"] == source.GrowthTimeMax == 200
    assert loaded["HumpampMin"] == pytest.approx(source.HumpampMin)
    # The loaded file's values are now the fields' defaults.
    algorithm = QgsApplication.processingRegistry().createAlgorithmById("orvi:growingseasonwholemap")
    assert algorithm.parameterDefinition("SeasonBeginMin").defaultValue() == 40
    assert algorithm.parameterDefinition("GrowthTimeMax").defaultValue() == 200

    written = tmp_path / "tuned.ini"
    fields = {key: loaded[key] for key in ("SampleRate", "DayOfImage", "SeasonBeginMin", "SeasonEndMax",
                                           "FirstDaysForLower", "HumpampMin", "GrowthTimeMin",
                                           "GrowthTimeMax", "ThresholdBegin", "ThresholdEnd",
                                           "PlateauCutOff")}
    fields["SeasonEndMax"] = 330
    processing.run("orvi:writeparameterfile", dict(fields, BASE_FILE=str(folder / "sahel.ini"),
                                                   QUANTITIES=[0, 4], OUTPUT=str(written)))
    back = orvi.Params.load(str(written))
    assert back.SeasonEndMax == 330 and back.SeasonBeginMin == 40
    assert back.ListFileName == "sahel.lst" and back.GenericFileName == "results/sahel_"
    assert [back.ProcBaseLine, back.ProcOnsetLevel, back.ProcMaxTime, back.ProcPlateauEndTime] == [1, 0, 1, 0]
