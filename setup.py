# SPDX-License-Identifier: MIT
"""The extension module real48._core: the library's C++ sources compiled into it, as the
programs build them (C++20, no exceptions), so the package needs no shared library."""
import glob
import sys

from setuptools import Extension, setup

if sys.byteorder != "little":
    # Records and the doubles they convert to are little-endian in the module's loops.
    raise SystemExit("real48: the extension needs a little-endian machine")

# The record layout library, when the tree holds it, is compiled in beside the numbers.
sources = ["python/real48/_core.cpp"] + sorted(glob.glob("real48/*.cpp") + glob.glob("records/*.cpp"))

setup(
    ext_modules=[
        Extension(
            "real48._core",
            sources=sources,
            include_dirs=["."],
            language="c++",
            extra_compile_args=["-std=c++20", "-fno-exceptions", "-fvisibility=hidden", "-O2"],
            depends=sorted(glob.glob("real48/*.h") + glob.glob("records/*.h")),
        )
    ]
)
