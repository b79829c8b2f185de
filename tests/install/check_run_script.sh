#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/run passes its arguments to real48write and keeps standard output for the program:
# the first build's message goes to standard error and names what it builds, a later run shows
# nothing but the program, and the program's exit status is the script's. Run in a copy of the
# script, on a PATH where cmake is a stand-in that makes a real48write which shows its
# arguments.
#   check_run_script.sh RUN_SCRIPT
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts" "$work/bin"
cp "$1" "$work/scripts/run"
for tool in bash dirname mkdir cat chmod nproc sh; do
  for dir in /usr/bin /bin; do
    if [ -x "$dir/$tool" ]; then
      ln -s "$dir/$tool" "$work/bin/$tool"
      break
    fi
  done
done
cat > "$work/bin/cmake" <<'EOF'
#!/bin/sh
# --preset release configures, --build makes the program.
case "$1" in
  --preset) mkdir -p build/release && : > build/release/CMakeCache.txt ;;
  --build)
    mkdir -p build/release/tools
    printf '#!/bin/sh\nfor a; do printf "[%%s]" "$a"; done\nexit 3\n' > build/release/tools/real48write
    chmod 755 build/release/tools/real48write ;;
esac
EOF
chmod 755 "$work/bin/cmake"
# What the first build installs: nothing to install here, and nothing on standard output.
printf '#!/bin/sh\n[ "$*" = --programs ] || echo "install-deps $*" >&2\n' > "$work/scripts/install-deps"
chmod 755 "$work/scripts/install-deps"

failed=0
# expect_run STDERR ARGUMENT...: one run from a folder of its own; compares stdout, stderr and status.
expect_run() {
  expected_err=$1
  shift
  mkdir -p "$work/here"
  (cd "$work/here" && env -i PATH="$work/bin" bash "$work/scripts/run" "$@" \
    > "$work/out" 2> "$work/err")
  status=$?
  shown=$(for a; do printf '[%s]' "$a"; done)
  if [ "$(cat "$work/out")" != "$shown" ] || [ "$status" -ne 3 ]; then
    printf 'scripts/run %s: standard output (status %s):\n%s\n' "$*" "$status" "$(cat "$work/out")"
    failed=1
  fi
  if [ "$(cat "$work/err")" != "$expected_err" ]; then
    printf 'scripts/run %s: standard error:\n%s\ninstead of:\n%s\n' "$*" "$(cat "$work/err")" "$expected_err"
    failed=1
  fi
}
expect_run "scripts/run: building real48write, real48read, real48dump, real48pack and libreal48 in build/release ..." --version
expect_run "" --help "two words"
exit "$failed"
