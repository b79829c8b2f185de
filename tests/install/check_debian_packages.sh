#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian packages that scripts/build-deb made (scripts/test makes them before its tests),
# checked without installing them: the three are unpacked with dpkg-deb -x into a temporary
# root, and debian/tests/installed runs the programs, reads the pages with man -l and builds
# C++ projects against the library there. Skipped (exit 77) when the packages are not built.
#   check_debian_packages.sh DEB_DIR SOURCE_DIR VERSION
set -u
debs=$1
source_dir=$2
version=$3
for package in real48tools libreal48-1 libreal48-dev; do
  if ! ls "$debs/${package}_${version}_"*.deb >/dev/null 2>&1; then
    echo "no ${package}_${version} package in $debs: scripts/build-deb makes them (scripts/test does)"
    exit 77
  fi
done
recommends=$(dpkg-deb -f "$debs/real48tools_${version}_"*.deb Recommends)
if [ "$recommends" != bash-completion ]; then
  echo "real48tools recommends '$recommends', not bash-completion"
  exit 1
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for package in real48tools libreal48-1 libreal48-dev; do
  dpkg-deb -x "$debs/${package}_${version}_"*.deb "$root" || exit 1
done
# Not exec: the trap must still remove the unpacked root when the check is done.
sh "$source_dir/debian/tests/installed" "$root"
