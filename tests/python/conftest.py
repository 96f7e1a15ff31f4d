import os
import shutil

import pytest


@pytest.fixture(scope="session")
def cli():
    """The orvi command-line program of the build."""
    path = os.environ.get("ORVI_CLI") or shutil.which("orvi")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("the orvi program is not built (set ORVI_CLI)")
    return path


@pytest.fixture(scope="session")
def source_dir():
    path = os.environ.get("ORVI_SOURCE_DIR",
                          os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    return path


@pytest.fixture(autouse=True)
def in_tmp_path(tmp_path, monkeypatch):
    """Each test works in its own folder, so nothing lands in the build tree."""
    monkeypatch.chdir(tmp_path)
    return tmp_path
