#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/build-deb puts the packages with their .changes and .buildinfo in the folder given,
# replaces an earlier build's files there and leaves every other file of the folder alone.
# Run in a copy of the script and of debian/ (not a git checkout), on a PATH where
# dpkg-buildpackage makes empty packages of every package debian/control names, and lintian
# and scripts/install-deps are stand-ins.
#   check_build_deb.sh BUILD_DEB SOURCE_DIR
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/debian" "$work/bin" "$work/out"
cp "$1" "$tree/scripts/build-deb"
cp "$2/debian/control" "$2/debian/changelog" "$tree/debian/"
printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/install-deps"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/lintian"
cat > "$work/bin/dpkg-buildpackage" <<'EOF'
#!/bin/sh
version=$(sed -n '1s/^real48tools (\([^)]*\)).*/\1/p' debian/changelog)
for package in $(sed -n 's/^Package: *//p' debian/control); do
  echo new > "../${package}_${version}_amd64.deb"
done
echo new > "../real48tools_${version}_amd64.changes"
echo new > "../real48tools_${version}_amd64.buildinfo"
EOF
chmod 755 "$tree/scripts"/* "$work/bin"/*
version=$(sed -n '1s/^real48tools (\([^)]*\)).*/\1/p' "$2/debian/changelog")
# The folder already holds an earlier build and files of others.
for old in real48tools_0.9_amd64.deb libreal48-1_0.9_amd64.deb real48tools_0.9_amd64.changes \
    real48tools_0.9_amd64.buildinfo; do
  echo old > "$work/out/$old"
done
echo other > "$work/out/someone-else_2.0_all.deb"
echo other > "$work/out/notes.txt"

failed=0
if ! PATH="$work/bin:$PATH" bash "$tree/scripts/build-deb" "$work/out" > "$work/log" 2>&1; then
  echo "scripts/build-deb failed:"
  cat "$work/log"
  failed=1
fi
expected="libreal48-1_${version}_amd64.deb
libreal48-dev_${version}_amd64.deb
notes.txt
python3-real48_${version}_amd64.deb
real48tools_${version}_amd64.buildinfo
real48tools_${version}_amd64.changes
real48tools_${version}_amd64.deb
someone-else_2.0_all.deb"
# build.log is the build's own log.
actual=$(cd "$work/out" && ls | grep -v '^build\.log$')
if [ "$actual" != "$expected" ]; then
  printf 'the folder holds:\n%s\ninstead of:\n%s\n' "$actual" "$expected"
  failed=1
fi
exit "$failed"
