#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the Python suite against an installed quorbel package, in a scratch folder that it
# removes again.
#   run_suite.sh pip PYTHON SOURCE_DIR WORK_DIR QUORBEL_BINARY
#     installs ./python into a fresh venv with pip, as a user would, from a snapshot of the
#     source tree (pip builds in the folder it is given, and the checkout is left alone).
#   run_suite.sh cmake PYTHON SOURCE_DIR WORK_DIR QUORBEL_BINARY BUILD_DIR
#     installs the CMake build's python component (what the .deb holds) under a prefix.
set -eu
mode=$1 python=$2 source=$3 work=$4 binary=$5
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT INT TERM

# Nothing from the caller's Python set-up, and no byte code or caches written anywhere.
unset PYTHONPATH PYTHONHOME VIRTUAL_ENV
export PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1 PIP_NO_CACHE_DIR=1
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1

case $mode in
pip)
  mkdir "$work/source"
  cp -R "$source/CMakeLists.txt" "$source/include" "$source/lib" "$source/python" "$work/source/"
  rm -rf "$work/source/python/build" "$work/source/python/dist" "$work/source/python/"*.egg-info
  "$python" -m venv --system-site-packages "$work/venv"
  "$work/venv/bin/python" -m pip install --quiet --no-build-isolation --no-index \
    "$work/source/python"
  python=$work/venv/bin/python
  ;;
cmake)
  cmake --install "$6" --component python --prefix "$work/prefix" >/dev/null
  # Debian's Python looks in lib/python3.X/dist-packages under a prefix other than /usr.
  set -- "$work"/prefix/lib/python3.*/dist-packages
  export PYTHONPATH="$1"
  ;;
*)
  echo "run_suite.sh: unknown mode $mode" >&2
  exit 2
  ;;
esac

cd "$work"
QUORBEL_BINARY=$binary "$python" -m pytest -q -p no:cacheprovider --rootdir "$work" \
  --basetemp "$work/pytest" "$source/tests/python"
