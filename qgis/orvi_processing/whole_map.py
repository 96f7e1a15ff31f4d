"""Growing season (whole map): every pixel of a series of raster layers, one
GeoTIFF result layer per quantity, block by block of lines."""

import os

import numpy as np
from osgeo import gdal
from qgis.core import (QgsColorRampShader, QgsProcessingAlgorithm, QgsProcessingContext,
                       QgsProcessingException, QgsProcessingLayerPostProcessorInterface,
                       QgsProcessingOutputMultipleLayers, QgsProcessingParameterFolderDestination,
                       QgsProcessingParameterString, QgsRasterShader, QgsSingleBandPseudoColorRenderer,
                       QgsStyle)

from . import common

OUTPUT_FOLDER = "OUTPUT_FOLDER"
PREFIX = "PREFIX"
OUTPUT_LAYERS = "OUTPUT_LAYERS"
NODATA = -9999.0


def block_lines():
    """Image lines read and detected at once: ORVI_PLUGIN_BLOCK_LINES when set
    (smaller blocks, quicker cancel), else the module's choice (64 MiB of samples)."""
    text = os.environ.get("ORVI_PLUGIN_BLOCK_LINES", "")
    return int(text) if text.isdigit() and int(text) > 0 else None


class _Cancelled(Exception):
    pass


class ColourRampStyler(QgsProcessingLayerPostProcessorInterface):
    """Gives a loaded result layer a colour ramp over its value range."""

    instances = []  # kept alive until QGIS has called them

    def __init__(self, ramp_name):
        super().__init__()
        self.ramp_name = ramp_name

    def postProcessLayer(self, layer, context, feedback):  # noqa: N802
        style_ramp(layer, self.ramp_name)


def style_ramp(layer, ramp_name):
    provider = layer.dataProvider()
    stats = provider.bandStatistics(1)
    low, high = stats.minimumValue, stats.maximumValue
    if not (high >= low):
        return
    ramp = QgsStyle.defaultStyle().colorRamp(ramp_name)
    colour_shader = QgsColorRampShader(low, high, ramp)
    colour_shader.setColorRampType(QgsColorRampShader.Interpolated)
    colour_shader.classifyColorRamp(5, 1, layer.extent(), provider)
    shader = QgsRasterShader()
    shader.setRasterShaderFunction(colour_shader)
    renderer = QgsSingleBandPseudoColorRenderer(provider, 1, shader)
    renderer.setClassificationMin(low)
    renderer.setClassificationMax(high)
    layer.setRenderer(renderer)
    layer.triggerRepaint()


class GrowingSeasonWholeMap(QgsProcessingAlgorithm):
    def name(self):
        return "growingseasonwholemap"

    def displayName(self):  # noqa: N802
        return "Growing season (whole map)"

    def shortHelpString(self):  # noqa: N802
        return ("Detects the growing season at every pixel of a series of images (one raster layer a "
                "date, in date order, all on one grid) and writes one GeoTIFF per chosen quantity "
                "(Float32, nodata -9999, in days or in the images' values), loaded into the project "
                "with a colour ramp. The values are those of 'orvi run' on the same images. The "
                "images are read by blocks of lines, so the memory used does not grow with the map. "
                "A pixel with more than 3 missing dates is not processed.")

    def createInstance(self):  # noqa: N802
        return GrowingSeasonWholeMap()

    def initAlgorithm(self, config=None):  # noqa: N802
        common.add_series_parameters(self)
        common.add_quantity_parameter(self)
        self.addParameter(QgsProcessingParameterString(PREFIX, "Result file names begin with", "orvi_"))
        self.addParameter(QgsProcessingParameterFolderDestination(OUTPUT_FOLDER, "Result folder"))
        self.addOutput(QgsProcessingOutputMultipleLayers(OUTPUT_LAYERS, "Result layers"))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        module = common.require_module()
        params = common.params_from(self, parameters, context)
        quantities = common.chosen_quantities(self, parameters, context)
        series, days, crs = common.open_inputs(self, parameters, context, params, feedback)
        folder = self.parameterAsString(parameters, OUTPUT_FOLDER, context)
        prefix = self.parameterAsString(parameters, PREFIX, context)
        if os.sep in prefix or "/" in prefix:
            raise QgsProcessingException("The file name beginning must not hold a folder: %s" % prefix)
        os.makedirs(folder, exist_ok=True)
        feedback.pushInfo("%d images of %d x %d pixels; quantities: %s."
                          % (len(series), series.columns, series.lines, ", ".join(quantities)))

        finals = [os.path.join(folder, prefix + name + ".tif") for name in quantities]
        partials = [path + ".running.tif" for path in finals]
        datasets = []

        def progress(done, total):
            if feedback.isCanceled():
                raise _Cancelled()
            feedback.setProgress(100.0 * done / max(total, 1))

        try:
            try:
                for path, name in zip(partials, quantities):
                    datasets.append(self._create(path, series, name))
                for first, block in module.detect_series(series, days, params, progress=progress,
                                                         block_lines=block_lines(), dtype=np.float64):
                    for dataset, name in zip(datasets, quantities):
                        values = block[name]
                        stored = np.where(np.isnan(values), NODATA, values).astype(np.float32)
                        if dataset.GetRasterBand(1).WriteArray(stored, 0, first) != 0:
                            raise QgsProcessingException("Cannot write %s: %s"
                                                         % (dataset.GetDescription(), gdal.GetLastErrorMsg()))
            except _Cancelled:
                raise
            except ValueError as error:
                raise QgsProcessingException(str(error))
            for dataset in datasets:
                dataset.FlushCache()
            datasets = []
            for partial, final in zip(partials, finals):
                os.replace(partial, final)
        except (_Cancelled, QgsProcessingException, OSError) as error:
            datasets = []
            for partial in partials:
                if os.path.exists(partial):
                    os.remove(partial)
            if isinstance(error, _Cancelled):
                raise QgsProcessingException("The run was cancelled: no result was written.")
            if isinstance(error, OSError):
                raise QgsProcessingException("Cannot write the results in %s: %s" % (folder, error))
            raise

        for path, name in zip(finals, quantities):
            details = QgsProcessingContext.LayerDetails(common.layer_title(name), context.project(),
                                                        common.layer_title(name))
            styler = ColourRampStyler("Spectral" if name in common.TIME_QUANTITIES else "RdYlGn")
            ColourRampStyler.instances.append(styler)
            details.setPostProcessor(styler)
            context.addLayerToLoadOnCompletion(path, details)
        feedback.pushInfo("Results: %s" % ", ".join(finals))
        return {OUTPUT_FOLDER: folder, OUTPUT_LAYERS: finals}

    def _create(self, path, series, name):
        driver = gdal.GetDriverByName("GTiff")
        dataset = driver.Create(path, series.columns, series.lines, 1, gdal.GDT_Float32,
                                ["TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "COMPRESS=DEFLATE"])
        if dataset is None:
            raise QgsProcessingException("Cannot create %s: %s" % (path, gdal.GetLastErrorMsg()))
        if series.has_geotransform:
            dataset.SetGeoTransform(series.geotransform)
        if series.crs_wkt:
            dataset.SetProjection(series.crs_wkt)
        band = dataset.GetRasterBand(1)
        band.SetNoDataValue(NODATA)
        band.SetDescription(name)
        return dataset
