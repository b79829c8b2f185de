#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/test runs as many build and test jobs as the machine has cores (the presets alone
# would run a fixed number), or as many as CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL
# say, and builds the packages at -O3 with warnings as errors (after the caller's flags). Run
# in a copy of the script beside stand-ins for the other scripts, on a PATH where nproc says 7
# and cmake and ctest only record how they were called.
#   check_test_script.sh TEST_SCRIPT
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts" "$work/bin"
cp "$1" "$work/scripts/test"
for tool in bash dirname env; do
  for dir in /usr/bin /bin; do
    if [ -x "$dir/$tool" ]; then
      ln -s "$dir/$tool" "$work/bin/$tool"
      break
    fi
  done
done
for name in scripts/install-deps scripts/build-deb scripts/build-npm bin/cmake bin/ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "$LOG"\n' "${name#*/}" > "$work/$name"
done
# The package build's flags too: optimised, warnings as errors.
printf '#!/bin/sh\necho "build-deb $* ($DEB_CXXFLAGS_APPEND)" >> "$LOG"\n' > "$work/scripts/build-deb"
printf '#!/bin/sh\necho 7\n' > "$work/bin/nproc"
chmod 755 "$work"/scripts/* "$work"/bin/*

failed=0
# expect "ENVIRONMENT" "CALLS": the calls the script makes with that environment.
expect() {
  : > "$work/log"
  # shellcheck disable=SC2086
  if ! env -i PATH="$work/bin" LOG="$work/log" $1 bash "$work/scripts/test" > /dev/null 2>&1; then
    echo "with '$1': scripts/test failed"
    failed=1
  fi
  if [ "$(cat "$work/log")" != "$2" ]; then
    printf 'with %s, scripts/test called:\n%s\ninstead of:\n%s\n' "'$1'" "$(cat "$work/log")" "$2"
    failed=1
  fi
}
expect "" "install-deps 
cmake --preset test
cmake --build --preset test -j 7
build-deb build/test-deb (-O3 -Werror)
ctest --preset test -j 7
cmake --preset clang
cmake --build --preset clang -j 7
ctest --preset clang -j 7
build-npm "
expect "CMAKE_BUILD_PARALLEL_LEVEL=2 CTEST_PARALLEL_LEVEL=3 DEB_CXXFLAGS_APPEND=-g0" "install-deps 
cmake --preset test
cmake --build --preset test -j 2
build-deb build/test-deb (-g0 -O3 -Werror)
ctest --preset test -j 3
cmake --preset clang
cmake --build --preset clang -j 2
ctest --preset clang -j 3
build-npm "
exit "$failed"
