"""Started by qgis-plugin.sh inside QGIS (qgis --code): registers the Orvi
provider, runs the whole-map algorithm on the example given in
ORVI_SHOT_EXAMPLE with its results loaded into the project, opens the
algorithm's dialog, and saves the dialog and the main window as PNG files in
ORVI_SHOT_OUT. Then quits QGIS."""

import os
import sys
import traceback

from qgis.core import QgsApplication, QgsProject
from qgis.PyQt.QtCore import QTimer
from qgis.utils import iface

OUT = os.environ["ORVI_SHOT_OUT"]
EXAMPLE = os.environ["ORVI_SHOT_EXAMPLE"]


def shoot():
    try:
        sys.path.insert(0, os.environ["ORVI_SHOT_PLUGINS"])
        import processing
        from orvi_processing.provider import OrviProvider
        provider = OrviProvider()
        QgsApplication.processingRegistry().addProvider(provider)
        images = sorted(os.path.join(EXAMPLE, n) for n in os.listdir(EXAMPLE) if n.endswith(".tif"))
        parameters = {"INPUT": images, "PARAMETER_FILE": os.path.join(EXAMPLE, "sahel.ini"),
                      "QUANTITIES": [2, 4], "OUTPUT_FOLDER": os.path.join(EXAMPLE, "plugin"),
                      "PREFIX": "sahel_"}
        processing.runAndLoadResults("orvi:growingseasonwholemap", parameters)
        iface.mainWindow().resize(1280, 800)
        iface.mapCanvas().setExtent(iface.activeLayer().extent())
        iface.mapCanvas().refreshAllLayers()
        dialog = processing.createAlgorithmDialog("orvi:growingseasonwholemap", parameters)
        dialog.resize(900, 760)
        dialog.show()
        QTimer.singleShot(4000, lambda: finish(dialog))
    except Exception:
        traceback.print_exc()
        QgsApplication.exit(1)


def finish(dialog):
    try:
        dialog.grab().save(os.path.join(OUT, "qgis-dialog.png"))
        iface.mainWindow().grab().save(os.path.join(OUT, "qgis-layers.png"))
        dialog.close()
    finally:
        QgsProject.instance().setDirty(False)
        QgsApplication.exit(0)


QTimer.singleShot(3000, shoot)
