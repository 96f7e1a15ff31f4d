"""The Orvi plugin: a Processing provider for the Orvi season detection."""


def classFactory(iface):  # noqa: N802 (QGIS's name)
    from .plugin import OrviPlugin
    return OrviPlugin(iface)
