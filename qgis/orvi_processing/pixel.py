"""Season of one pixel: the quantities of the pixel under a point as a table,
and the result figure of its profile as an image."""

import math
import os
import shutil
import subprocess
import tempfile

import numpy as np
from osgeo import gdal
from qgis.core import (QgsFeature, QgsProcessing, QgsFeatureSink, QgsField, QgsFields, QgsProcessingAlgorithm,
                       QgsProcessingException, QgsProcessingParameterFeatureSink,
                       QgsProcessingParameterFileDestination, QgsProcessingParameterPoint, QgsWkbTypes)
from qgis.PyQt.QtCore import QVariant

from . import common

POINT = "POINT"
OUTPUT_TABLE = "OUTPUT_TABLE"
OUTPUT_FIGURE = "OUTPUT_FIGURE"


def orvi_program():
    """The orvi command line, which draws the figures: ORVI_PROGRAM, else the
    one on PATH, else None."""
    program = os.environ.get("ORVI_PROGRAM") or shutil.which("orvi")
    return program if program and os.access(program, os.X_OK) else None


def pixel_of(series, x, y):
    """(column, line) from 0 of the pixel holding map point (x, y)."""
    inverse = gdal.InvGeoTransform(series.geotransform)
    if inverse is None:
        raise QgsProcessingException("The images' georeference cannot be inverted.")
    column = math.floor(inverse[0] + inverse[1] * x + inverse[2] * y)
    line = math.floor(inverse[3] + inverse[4] * x + inverse[5] * y)
    if not (0 <= column < series.columns and 0 <= line < series.lines):
        raise QgsProcessingException("The point (%g, %g) lies outside the images (%d x %d pixels)."
                                     % (x, y, series.columns, series.lines))
    return column, line


class SeasonOfOnePixel(QgsProcessingAlgorithm):
    def name(self):
        return "seasonofonepixel"

    def displayName(self):  # noqa: N802
        return "Season of one pixel"

    def shortHelpString(self):  # noqa: N802
        return ("Detects the growing season of the pixel under a point (in any coordinate system) as "
                "the whole-map run does, and gives its quantities as a table and the result figure "
                "of its profile (smoothed profile, fitted curve, onset, maximum and plateau) as an "
                "image. Column and line in the table count from 1, as in the map display.")

    def createInstance(self):  # noqa: N802
        return SeasonOfOnePixel()

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterPoint(POINT, "Point"))
        common.add_series_parameters(self)
        self.addParameter(QgsProcessingParameterFeatureSink(OUTPUT_TABLE, "Season quantities",
                                                            QgsProcessing.TypeVector))
        self.addParameter(QgsProcessingParameterFileDestination(
            OUTPUT_FIGURE, "Result figure", "PNG files (*.png)", optional=True, createByDefault=True))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        module = common.require_module()
        params = common.params_from(self, parameters, context)
        series, days, crs = common.open_inputs(self, parameters, context, params, feedback)
        point = self.parameterAsPoint(parameters, POINT, context, crs)
        column, line = pixel_of(series, point.x(), point.y())
        try:
            profile = series.read(line, 1)[:, 0, column]
            result, counts = module.detect_stack(profile.reshape(-1, 1, 1), days, params,
                                                 dtype=np.float64, return_counts=True)
        except ValueError as error:
            raise QgsProcessingException(str(error))
        missing = int(np.isnan(profile).sum())
        if counts["skipped"]:
            feedback.pushWarning("The pixel has %d missing dates (more than %d): it is not processed."
                                 % (missing, module.MAX_MISSING))
        elif counts["filled"]:
            feedback.pushInfo("%d missing dates were filled before the detection." % missing)

        fields = QgsFields()
        fields.append(QgsField("quantity", QVariant.String))
        fields.append(QgsField("label", QVariant.String))
        fields.append(QgsField("value", QVariant.Double))
        fields.append(QgsField("unit", QVariant.String))
        fields.append(QgsField("column", QVariant.Int))
        fields.append(QgsField("line", QVariant.Int))
        sink, table_id = self.parameterAsSink(parameters, OUTPUT_TABLE, context, fields,
                                              QgsWkbTypes.NoGeometry, crs)
        if sink is None:
            raise QgsProcessingException("The table of quantities cannot be created.")
        for name, label in zip(common.QUANTITY_NAMES, common.QUANTITY_LABELS):
            value = float(result[name][0, 0])
            feature = QgsFeature(fields)
            feature.setAttributes([name, label, None if math.isnan(value) else value, common.unit_of(name),
                                   column + 1, line + 1])
            sink.addFeature(feature, QgsFeatureSink.FastInsert)
            feedback.pushInfo("%s = %s" % (name, "none" if math.isnan(value) else "%g" % value))

        outputs = {OUTPUT_TABLE: table_id}
        figure = self.parameterAsFileOutput(parameters, OUTPUT_FIGURE, context)
        if figure:
            if self._draw(figure, days, profile, params, counts, feedback):
                outputs[OUTPUT_FIGURE] = figure
        return outputs

    def _draw(self, figure, days, profile, params, counts, feedback):
        """The result figure of the profile, drawn by `orvi signal --plot`."""
        if counts["skipped"]:
            return False
        program = orvi_program()
        if program is None:
            feedback.pushWarning("The orvi program is not installed (nor named by ORVI_PROGRAM): "
                                 "no figure.")
            return False
        with tempfile.TemporaryDirectory(prefix="orvi-pixel-") as work:
            signal = os.path.join(work, "pixel.sig")
            with open(signal, "w") as f:
                for day, value in zip(days, profile):
                    f.write("%.17g %.17g\n" % (day, -9999.0 if math.isnan(value) else value))
            parameter_file = os.path.join(work, "pixel.ini")
            params.save(parameter_file)
            base = os.path.join(work, "figure.png")
            run = subprocess.run([program, "signal", signal, "--params", parameter_file, "--plot", base],
                                 cwd=work, capture_output=True, text=True)
            drawn = os.path.join(work, "figure-result.png")
            if run.returncode != 0 or not os.path.exists(drawn):
                feedback.pushWarning("No result figure: %s" % (run.stderr.strip() or "no season was found"))
                return False
            os.makedirs(os.path.dirname(os.path.abspath(figure)), exist_ok=True)
            shutil.copyfile(drawn, figure)
        return True
