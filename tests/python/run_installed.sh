#!/bin/sh
# SPDX-License-Identifier: MIT
# The Python package as README installs it: a copy of what a clean clone holds, a venv with
# Debian's site packages, pip with no build isolation (nothing from the network); then the
# tests against the installed package, never the source folder.
#   run_installed.sh SOURCE_TREE WORK_DIR [PYTEST_ARGUMENTS...]
set -eu
source_tree=$1
work=$2
shift 2
python=${R48_DEBIAN_PYTHON:-/usr/bin/python3}
rm -rf "$work"
mkdir -p "$work/tree"
cd "$source_tree"
cp -r pyproject.toml setup.py README.md LICENSE python real48 "$work/tree/"
[ -d records ] && cp -r records "$work/tree/"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-build-isolation --no-index --disable-pip-version-check "$work/tree"
cd "$source_tree/tests/python"
# pytest's folders and dask's worker space go to the work folder, not the shared temporary
# folder, where they would stay after the run.
mkdir "$work/tmp"
TMPDIR="$work/tmp" PYTHONDONTWRITEBYTECODE=1 exec "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$@" .
