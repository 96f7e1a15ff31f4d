"""What the Orvi algorithms share: the detection parameters with the labels
and defaults of the parameter dialog, the parameter set they make, the input
layers as a series, and their days.

The detection itself is the Python module orvi (the library's own code); the
plugin only gathers the inputs and writes the outputs.
"""

import datetime
import math
import os
import re

from qgis.core import (QgsProcessing, QgsProcessingException, QgsProcessingParameterEnum,
                       QgsProcessingParameterFile, QgsProcessingParameterMultipleLayers,
                       QgsProcessingParameterNumber, QgsRasterLayer, QgsSettings,
                       QgsCoordinateReferenceSystem)

try:
    import orvi
except ImportError as error:  # the module is missing: the algorithms say so
    orvi = None
    _IMPORT_ERROR = str(error)
else:
    _IMPORT_ERROR = ""

# The settings key of the parameter file last loaded by "Load parameters":
# its values are the defaults of the algorithms' fields.
SETTINGS_KEY = "orvi/parameter_file"

INPUT = "INPUT"
DATES = "DATES"
PARAMETER_FILE = "PARAMETER_FILE"
QUANTITIES = "QUANTITIES"

# The detection parameters as the parameter dialog shows them: key, label,
# integer or real, lowest and highest accepted value (None: open).
FIELDS = (
    ("SampleRate", "Sampling period (days between two images)", True, 1, None),
    ("DayOfImage", "Offset (in days): the day of the first image", True, None, None),
    ("SeasonBeginMin", "Search season between days: from day", True, None, None),
    ("SeasonEndMax", "Search season between days: and day", True, None, None),
    ("FirstDaysForLower", "Number of days for estimate the lower val", True, 0, None),
    ("HumpampMin", "Minimum delta amplitude", False, None, None),
    ("GrowthTimeMin", "Growth time: more than (days)", True, 0, None),
    ("GrowthTimeMax", "Growth time: less than (days)", True, 0, None),
    ("ThresholdBegin", "Threshold level at growth start", False, None, None),
    ("ThresholdEnd", "Threshold level at growth end", False, None, None),
    ("PlateauCutOff", "Plateau cutoff (in % of delta amplitude)", True, 0, 100),
)

# The quantities as the library's quantity table lists them (orvi.QUANTITY_TABLE):
# names, the dialog's labels, and those that are days.
_TABLE = orvi.QUANTITY_TABLE if orvi is not None else ()
QUANTITY_LABELS = tuple(q.label for q in _TABLE)
QUANTITY_NAMES = tuple(q.name for q in _TABLE)
QUANTITY_KEYS = {q.name: q.key for q in _TABLE}
TIME_QUANTITIES = frozenset(q.name for q in _TABLE if q.unit == "days")

DATE_CHOICES = ("From the layers (their time range or a date in their name) when every layer has one, "
                "else from the offset and sampling period",
                "From the offset and sampling period")


def require_module():
    if orvi is None:
        raise QgsProcessingException(
            "The Python module orvi cannot be imported (%s): install the Debian package orvi, or put "
            "the module built from the sources on PYTHONPATH." % _IMPORT_ERROR)
    return orvi


def unit_of(name):
    """The unit of a quantity: days for times, the images' values for levels."""
    return "day" if name in TIME_QUANTITIES else "index"


def layer_title(name):
    """A result's name as a layer: the quantity and its unit."""
    return "%s (%s)" % (name, unit_of(name))


def default_params():
    """The parameter set the fields start from: the file last loaded by
    "Load parameters from an Orvi parameter file", else the defaults."""
    if orvi is None:
        return None
    module = orvi
    path = QgsSettings().value(SETTINGS_KEY, "", type=str)
    if path and os.path.isfile(path):
        try:
            return module.Params.load(path)
        except (OSError, ValueError):
            pass
    return module.Params()


def add_series_parameters(algorithm):
    """The inputs every detection algorithm takes: the images, their dates,
    a parameter file and the detection fields."""
    algorithm.addParameter(QgsProcessingParameterMultipleLayers(
        INPUT, "Images in date order (one raster layer or file a date; none: the parameter file's image list)",
        QgsProcessing.TypeRaster, optional=True))
    algorithm.addParameter(QgsProcessingParameterEnum(DATES, "Dates of the images", list(DATE_CHOICES),
                                                      defaultValue=0))
    algorithm.addParameter(QgsProcessingParameterFile(
        PARAMETER_FILE, "Orvi parameter file (when given, its values are used instead of the fields below)",
        extension="ini", optional=True))
    add_field_parameters(algorithm)


def add_field_parameters(algorithm):
    """The detection fields, starting from default_params()."""
    defaults = default_params()
    for key, label, integer, low, high in FIELDS:
        kind = QgsProcessingParameterNumber.Integer if integer else QgsProcessingParameterNumber.Double
        default = getattr(defaults, key) if defaults is not None else None
        parameter = QgsProcessingParameterNumber(key, label, kind, defaultValue=default)
        if low is not None:
            parameter.setMinimum(low)
        if high is not None:
            parameter.setMaximum(high)
        algorithm.addParameter(parameter)


def add_quantity_parameter(algorithm):
    defaults = default_params()
    chosen = [k for k, name in enumerate(QUANTITY_NAMES)
              if defaults is None or getattr(defaults, QUANTITY_KEYS[name])]
    algorithm.addParameter(QgsProcessingParameterEnum(
        QUANTITIES, "Quantities to compute", list(QUANTITY_LABELS), allowMultiple=True,
        defaultValue=chosen or list(range(len(QUANTITY_NAMES)))))


def params_from(algorithm, parameters, context):
    """The orvi.Params of a run: the parameter file's when one is given (used
    unchanged), else the defaults with the fields' values."""
    module = require_module()
    path = algorithm.parameterAsFile(parameters, PARAMETER_FILE, context)
    if path:
        try:
            params = module.Params.load(path)
        except (OSError, ValueError) as error:
            raise QgsProcessingException("The parameter file %s cannot be used: %s" % (path, error))
    else:
        params = module.Params()
        for key, _label, integer, _low, _high in FIELDS:
            if integer:
                value = algorithm.parameterAsInt(parameters, key, context)
            else:
                value = algorithm.parameterAsDouble(parameters, key, context)
            try:
                setattr(params, key, value)
            except (TypeError, ValueError) as error:
                raise QgsProcessingException("%s: %s" % (key, error))
    try:
        params.check()
    except ValueError as error:
        raise QgsProcessingException("The detection parameters cannot be used: %s" % error)
    return params


def chosen_quantities(algorithm, parameters, context):
    chosen = algorithm.parameterAsEnums(parameters, QUANTITIES, context)
    if not chosen:
        raise QgsProcessingException("Choose at least one quantity to compute.")
    return [QUANTITY_NAMES[k] for k in sorted(set(chosen))]


def input_layers(algorithm, parameters, context):
    """The input raster layers, in the order given. QgsProcessingException for
    a missing input or a layer that is not a raster read from a file."""
    layers = algorithm.parameterAsLayerList(parameters, INPUT, context)
    given = parameters.get(INPUT)
    if isinstance(given, (list, tuple)) and len(layers) != len(given):
        raise QgsProcessingException(
            "%d of the %d inputs are not raster layers or raster files QGIS can open."
            % (len(given) - len(layers), len(given)))
    for layer in layers:
        if not isinstance(layer, QgsRasterLayer) or layer.providerType() != "gdal":
            raise QgsProcessingException("%s is not a raster layer read from a file (it is a %s layer)."
                                         % (layer.name(), layer.providerType()))
    return layers


def layer_source(layer):
    """The name GDAL opens for a raster layer (a file, or a subdataset name)."""
    source = layer.source()
    return source.split("|")[0]


def open_inputs(algorithm, parameters, context, params, feedback):
    """(series, days, coordinate system) of a run: the input layers with their
    days, or, without layers, the image list of the parameter file with the
    days `orvi run` gives it (its "missing" entries as dates without image)."""
    module = require_module()
    layers = input_layers(algorithm, parameters, context)
    try:
        if layers:
            series = module.RasterSeries([layer_source(layer) for layer in layers])
            days = series_days(algorithm, parameters, context, layers, params, feedback)
            return series, days, layers[0].crs()
        if not algorithm.parameterAsFile(parameters, PARAMETER_FILE, context):
            raise QgsProcessingException("Give the images of the series (one raster layer a date), or a "
                                         "parameter file whose image list names them.")
        series = module.RasterSeries.from_params(params)
    except ValueError as error:
        raise QgsProcessingException(str(error))
    missing = sum(1 for name in series.names if name is None)
    feedback.pushInfo("The image list of %s: %d dates%s." % (params.FileName, len(series),
                                                            ", %d declared missing" % missing if missing else ""))
    days = [float(d) for d in module.series_days(len(series), params)]
    return series, days, QgsCoordinateReferenceSystem.fromWkt(series.crs_wkt)


_DATE_IN_NAME = re.compile(r"(?<!\d)((?:19|20)\d\d)[-_.]?(0[1-9]|1[0-2])[-_.]?(0[1-9]|[12]\d|3[01])(?!\d)")


def layer_date(layer):
    """The layer's date: the start of its fixed time range when QGIS has one,
    else a date written in its name or file name (2000-01-05, 20000105), else
    None."""
    properties = layer.temporalProperties()
    if properties is not None and properties.isActive():
        begin = properties.fixedTemporalRange().begin()
        if begin.isValid():
            return datetime.date(begin.date().year(), begin.date().month(), begin.date().day())
    for text in (layer.name(), os.path.basename(layer_source(layer))):
        match = _DATE_IN_NAME.search(text)
        if match:
            try:
                return datetime.date(int(match.group(1)), int(match.group(2)), int(match.group(3)))
            except ValueError:
                continue
    return None


def series_days(algorithm, parameters, context, layers, params, feedback):
    """The days of the dates: from the layers' dates when asked and every layer
    has one (days since 1 January of the first date's year, that day being
    day 1, as orvi.xr counts them), else from the offset and sampling period."""
    module = require_module()
    if algorithm.parameterAsEnum(parameters, DATES, context) == 0:
        dates = [layer_date(layer) for layer in layers]
        if all(d is not None for d in dates):
            origin = datetime.date(dates[0].year, 1, 1)
            days = [float((d - origin).days + 1) for d in dates]
            for k in range(1, len(days)):
                if not days[k] > days[k - 1]:
                    raise QgsProcessingException(
                        "The layers' dates must increase: %s (%s) does not come after %s (%s)."
                        % (layers[k].name(), dates[k], layers[k - 1].name(), dates[k - 1]))
            feedback.pushInfo("Dates from the layers: %s to %s (days %g to %g)."
                              % (dates[0], dates[-1], days[0], days[-1]))
            return days
        if any(d is not None for d in dates):
            feedback.pushInfo("Not every layer has a date: the offset and sampling period give the days.")
    days = module.series_days(len(layers), params)
    feedback.pushInfo("Days from the offset and sampling period: %g, %g, ... %g."
                      % (days[0], days[1] if len(days) > 1 else days[0], days[-1]))
    return [float(d) for d in days]


def is_missing(value):
    return value is None or (isinstance(value, float) and math.isnan(value))
