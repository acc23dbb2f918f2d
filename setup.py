"""The Python package's build through the project's CMake, for setuptools' PEP 517 backend (see pyproject.toml).

The extension is built for the interpreter running this (a venv's too), by CMake with the core linked in
statically, so a wheel needs no installed libqxenvelope; only the extension's target is built, without tests or
the tool. setuptools' own build files go to build/pkg-python, beside the project's CMake trees.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

ROOT = Path(__file__).resolve().parent
BUILD_BASE = "build/pkg-python"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*qxenvelope\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if not match:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # One CMake tree per interpreter (venvs share their base's): a tree configured for another one would
        # build for it.
        base = os.path.realpath(getattr(sys, "_base_executable", sys.executable))
        interpreter = hashlib.sha256(os.fsencode(base) + sys.version.encode()).hexdigest()[:12]
        tree = Path(self.build_temp).resolve() / f"cmake-{interpreter}"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(tree),
            f"-DCMAKE_BUILD_TYPE={'Debug' if self.debug else 'Release'}",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DBUILD_SHARED_LIBS=OFF",
            "-DQXENVELOPE_BUILD_PYTHON=ON",
            "-DQXENVELOPE_BUILD_TESTS=OFF",
            "-DQXENVELOPE_BUILD_CLI=OFF",
            "-DQXENVELOPE_INSTALL=OFF",
        ]
        try:
            # pybind11 installed as a Python package (pip's) knows its CMake files; Debian's are found anyway.
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        subprocess.run(configure, check=True)
        build = ["cmake", "--build", str(tree), "--target", "qxenvelope_python"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["-j", str(os.cpu_count() or 1)]
        subprocess.run(build, check=True)

        target = Path(self.get_ext_fullpath(ext.name))
        built = tree / "python" / "qxenvelope" / target.name
        if not built.is_file():
            raise RuntimeError(f"CMake built no {built}")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


class BuildPy(build_py):
    def run(self):
        super().run()
        # The package has inline types and stubs (PEP 561); the marker is made at build time, as CMake does.
        marker = Path(self.build_lib) / "qxenvelope" / "py.typed"
        marker.parent.mkdir(parents=True, exist_ok=True)
        marker.touch()


os.makedirs(ROOT / BUILD_BASE, exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[CMakeExtension("qxenvelope._qxenvelope")],
    cmdclass={"build_ext": CMakeBuild, "build_py": BuildPy},
    options={"build": {"build_base": str(ROOT / BUILD_BASE)}, "egg_info": {"egg_base": str(ROOT / BUILD_BASE)}},
)
