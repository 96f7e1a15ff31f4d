"""The "Orvi" group of the Processing toolbox."""

import os

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from .parameter_files import LoadParameterFile, WriteParameterFile
from .pixel import SeasonOfOnePixel
from .whole_map import GrowingSeasonWholeMap


class OrviProvider(QgsProcessingProvider):
    def id(self):
        return "orvi"

    def name(self):
        return "Orvi"

    def longName(self):  # noqa: N802
        return "Orvi growing-season detection"

    def icon(self):
        return QIcon(os.path.join(os.path.dirname(__file__), "icon.png"))

    def loadAlgorithms(self):  # noqa: N802
        for algorithm in (GrowingSeasonWholeMap(), SeasonOfOnePixel(), LoadParameterFile(),
                          WriteParameterFile()):
            self.addAlgorithm(algorithm)
