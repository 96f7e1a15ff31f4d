"""Builds the extension orvi._orvi with the project's CMake build (only the
core libraries and the module: no GUI, tests or benchmarks) and installs it
with the package orvi. Used by pip through pyproject.toml."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    """The version of the project() call of the top CMakeLists.txt: the one
    place the version is set."""
    text = (ROOT / "CMakeLists.txt").read_text() if (ROOT / "CMakeLists.txt").is_file() else ""
    match = re.search(r"project\(Orvi\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError("no project(Orvi VERSION ...) in %s" % (ROOT / "CMakeLists.txt"))
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (ROOT / "CMakeLists.txt").is_file():
            raise RuntimeError("the Orvi sources are not in %s: install from the repository's python folder"
                               % ROOT)
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
            "-DORVI_BUILD_TESTS=OFF", "-DORVI_BUILD_BENCH=OFF", "-DORVI_BUILD_GUI=OFF",
            "-DORVI_BUILD_PYTHON=ON", "-DPython_EXECUTABLE=" + sys.executable,
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "orvi_python",
                        "-j", str(os.cpu_count() or 1)], check=True)
        built = list((build_dir / "python" / "orvi").glob("_orvi*.so"))
        if len(built) != 1:
            raise RuntimeError("the CMake build did not make exactly one orvi/_orvi module: %s" % built)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(version=project_version(), ext_modules=[CMakeExtension("orvi._orvi")], cmdclass={"build_ext": CMakeBuild})
