# SPDX-License-Identifier: MIT
# The library's sources, relative to this folder: the one list that every build of the library
# uses (lib/CMakeLists.txt, the WebAssembly build, python/setup.py).
set(QUORBEL_LIBRARY_SOURCES ending_scorer.cpp ending_tables.cpp name_folding.cpp)
