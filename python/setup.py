# SPDX-License-Identifier: MIT
# The extension is compiled from the library's own sources one folder up, as lib/sources.cmake
# lists them: no copy of the tables or the scorer, and no second list of them. The version is
# the one in the project's CMakeLists.txt.
import re
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

here = Path(__file__).resolve().parent
top = here.parent


def project_version():
    text = (top / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(quorbel\s+VERSION\s+([0-9.]+)", text).group(1)


def library_sources():
    text = (top / "lib" / "sources.cmake").read_text(encoding="utf-8")
    names = re.search(r"set\(QUORBEL_LIBRARY_SOURCES\s+([^)]*)\)", text).group(1).split()
    return [f"../lib/{name}" for name in names]


version = project_version()
# Every header of the library, so that a change to one rebuilds the module.
headers = [*top.glob("lib/**/*.hpp"), *top.glob("include/quorbel/*.hpp")]
depends = sorted(f"../{path.relative_to(top)}" for path in headers)

setup(
    version=version,
    ext_modules=[
        Pybind11Extension(
            "quorbel._quorbel",
            ["module.cpp", *library_sources()],
            include_dirs=["../include"],
            depends=depends,
            define_macros=[("QUORBEL_VERSION", f'"{version}"')],
            cxx_std=20,
        )
    ],
    cmdclass={"build_ext": build_ext},
)
