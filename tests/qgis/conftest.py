"""QGIS without a display for the plugin's tests: one QgsApplication for the
session, Processing initialised, the Orvi provider registered, and QGIS's
settings kept in a temporary folder."""

import os
import sys
import tempfile

_settings_home = tempfile.mkdtemp(prefix="orvi-qgis-home-")
os.environ["HOME"] = _settings_home
os.environ["XDG_CONFIG_HOME"] = os.path.join(_settings_home, ".config")
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

import pytest  # noqa: E402
from qgis.core import QgsApplication  # noqa: E402

QgsApplication.setPrefixPath("/usr", True)
_app = QgsApplication([], False)
_app.initQgis()
sys.path.append("/usr/share/qgis/python/plugins")

from processing.core.Processing import Processing  # noqa: E402

Processing.initialize()

from orvi_processing.provider import OrviProvider  # noqa: E402

_provider = OrviProvider()
QgsApplication.processingRegistry().addProvider(_provider)


@pytest.fixture(scope="session")
def qgis_app():
    return _app
