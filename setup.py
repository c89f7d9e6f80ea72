"""The compiled part of the talvik package, built by CMake.

setuptools takes the package's metadata from pyproject.toml; this file only
replaces its extension builder with one that configures this source tree
with CMake, builds the module target _talvik and puts the module into the
package. CMAKE_ARGS adds options to the configure step, CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs.
"""

import os
import shlex
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTALVIK_BUILD_TESTS=OFF",
            "-DTALVIK_BUILD_TOOLS=ON",
            "-DTALVIK_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ] + shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        subprocess.run(["cmake", "--build", str(build), "--target", "_talvik", "-j", jobs],
                       check=True)
        built = sorted((build / "python" / "talvik").glob("_talvik*.so"))
        if not built:
            raise RuntimeError("the CMake build made no _talvik module: is pybind11 installed "
                               "(Debian: pybind11-dev python3-dev python3-numpy)?")
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built[0]), str(target))
        # The review page's template, which talvik.dask.write_report fills: the
        # page the build put together from its page, style and script.
        self.copy_file(str(build / "python" / "talvik" / "report.html"),
                       str(target.parent / "report.html"))


setup(ext_modules=[CMakeExtension("talvik._talvik")], cmdclass={"build_ext": CMakeBuild})
