"""Orvi parameter files in QGIS: load one (its values become the defaults of
the Orvi algorithms' fields, so a set tuned in the desktop program is used
unchanged) and write the fields back into one."""

import os

from qgis.core import (QgsProcessingAlgorithm, QgsProcessingException, QgsProcessingOutputFile,
                       QgsProcessingOutputNumber, QgsProcessingOutputString, QgsProcessingParameterFile,
                       QgsProcessingParameterFileDestination, QgsSettings)

from . import common

FILE = "FILE"
BASE_FILE = "BASE_FILE"
OUTPUT = "OUTPUT"
QUANTITY_LIST = "QUANTITIES"


class LoadParameterFile(QgsProcessingAlgorithm):
    def name(self):
        return "loadparameterfile"

    def displayName(self):  # noqa: N802
        return "Load parameters from an Orvi parameter file"

    def shortHelpString(self):  # noqa: N802
        return ("Reads an Orvi parameter file (.ini, as the desktop program saves it). Its values become "
                "the defaults of the fields of the Orvi algorithms (open them again to see them), and "
                "are this algorithm's outputs. To use the file unchanged in a run, give it as the "
                "run's parameter file.")

    def createInstance(self):  # noqa: N802
        return LoadParameterFile()

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterFile(FILE, "Orvi parameter file", extension="ini"))
        for key, label, _integer, _low, _high in common.FIELDS:
            self.addOutput(QgsProcessingOutputNumber(key, label))
        self.addOutput(QgsProcessingOutputString(QUANTITY_LIST, "Quantities the file selects"))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        module = common.require_module()
        path = self.parameterAsFile(parameters, FILE, context)
        try:
            params = module.Params.load(path)
            params.check()
        except (OSError, ValueError) as error:
            raise QgsProcessingException("The parameter file %s cannot be used: %s" % (path, error))
        QgsSettings().setValue(common.SETTINGS_KEY, os.path.abspath(path))
        outputs = {key: getattr(params, key) for key, *_ in common.FIELDS}
        outputs[QUANTITY_LIST] = ",".join(name for name in common.QUANTITY_NAMES if getattr(params, common.QUANTITY_KEYS[name]))
        for key, label, *_ in common.FIELDS:
            feedback.pushInfo("%s = %s" % (label, outputs[key]))
        return outputs


class WriteParameterFile(QgsProcessingAlgorithm):
    def name(self):
        return "writeparameterfile"

    def displayName(self):  # noqa: N802
        return "Write parameters to an Orvi parameter file"

    def shortHelpString(self):  # noqa: N802
        return ("Writes the detection fields and the chosen quantities into an Orvi parameter file that "
                "the desktop program and 'orvi run' read. With a base file, its other entries (image "
                "list, folders, result names) are kept.")

    def createInstance(self):  # noqa: N802
        return WriteParameterFile()

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterFile(
            BASE_FILE, "Base parameter file (its image list, folders and result names are kept)",
            extension="ini", optional=True))
        common.add_field_parameters(self)
        common.add_quantity_parameter(self)
        self.addParameter(QgsProcessingParameterFileDestination(OUTPUT, "Parameter file", "Orvi parameter files (*.ini)"))
        self.addOutput(QgsProcessingOutputFile("FILE_WRITTEN", "Parameter file written"))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        module = common.require_module()
        base = self.parameterAsFile(parameters, BASE_FILE, context)
        try:
            params = module.Params.load(base) if base else module.Params()
        except (OSError, ValueError) as error:
            raise QgsProcessingException("The base parameter file %s cannot be used: %s" % (base, error))
        for key, _label, integer, _low, _high in common.FIELDS:
            value = (self.parameterAsInt(parameters, key, context) if integer
                     else self.parameterAsDouble(parameters, key, context))
            try:
                setattr(params, key, value)
            except (TypeError, ValueError) as error:
                raise QgsProcessingException("%s: %s" % (key, error))
        chosen = set(common.chosen_quantities(self, parameters, context))
        for name in common.QUANTITY_NAMES:
            setattr(params, common.QUANTITY_KEYS[name], 1 if name in chosen else 0)
        try:
            params.check()
        except ValueError as error:
            raise QgsProcessingException("The detection parameters cannot be used: %s" % error)
        path = self.parameterAsFileOutput(parameters, OUTPUT, context)
        try:
            params.save(path)
        except OSError as error:
            raise QgsProcessingException("Cannot write %s: %s" % (path, error))
        feedback.pushInfo("Written: %s" % path)
        return {OUTPUT: path, "FILE_WRITTEN": path}
