#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/install-deps as an ordinary user: it never asks, and when it cannot install it names
# every missing package and the command root would run, and exits 1; with a sudo that works
# without a password it installs through it, apt kept quiet. Run as an unprivileged user
# (setpriv, when the test runs as root) on a PATH of stand-ins: dpkg-query knows only make,
# apt-get and apt-cache record what they are asked, and sudo is absent, wants a password,
# or works.
#   check_install_deps.sh INSTALL_DEPS
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$1" "$work/install-deps"
bin="$work/bin"
mkdir "$bin"
for tool in bash env id grep sed head uname cat true; do
  for dir in /usr/bin /bin; do
    if [ -x "$dir/$tool" ]; then
      ln -s "$dir/$tool" "$bin/$tool"
      break
    fi
  done
done
cat > "$bin/dpkg-query" <<'EOF'
#!/bin/sh
[ "$3" = make ] && printf 'install ok installed'
EOF
cat > "$bin/apt-get" <<'EOF'
#!/bin/sh
echo "DEBIAN_FRONTEND=$DEBIAN_FRONTEND DEBCONF_NOWARNINGS=$DEBCONF_NOWARNINGS apt-get $*" >> "$LOG"
EOF
cat > "$bin/apt-cache" <<'EOF'
#!/bin/sh
case "$1 $2" in
  "depends clang") printf 'clang\n  Depends: clang-14\n' ;;
  "show libclang-rt-14-dev") echo "Package: libclang-rt-14-dev" ;;
  *) exit 100 ;;
esac
EOF
chmod 755 "$bin"/*

failed=0
fail() {
  echo "$case: $*"
  failed=1
}
# run SUDO MODE: the script with the sudo stand-in SUDO (none, password, works) and option MODE.
run() {
  rm -f "$bin/sudo"
  case "$1" in
    password) printf '#!/bin/sh\necho "sudo: a password is required" >&2\nexit 1\n' > "$bin/sudo" ;;
    works) printf '#!/bin/sh\n[ "$1" = -n ] || { echo "sudo asked" >&2; exit 1; }\nshift\nexec "$@"\n' > "$bin/sudo" ;;
  esac
  [ ! -e "$bin/sudo" ] || chmod 755 "$bin/sudo"
  : > "$work/log"
  chmod 666 "$work/log"
  set -- env -i PATH="$bin" LOG="$work/log" bash "$work/install-deps" $2
  if [ "$(id -u)" -eq 0 ]; then
    set -- setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  fi
  "$@" < /dev/null > "$work/out" 2> "$work/err"
  status=$?
}

python_packages="python3-dev python3-venv python3-setuptools python3-numpy python3-pandas python3-dask python3-distributed python3-pytest"
every_test_package="cmake pkg-config libsimdjson-dev libgtest-dev libvterm-dev groff-base xxd jq g++ clang-format strace clang dpkg-dev debhelper lintian man-db $python_packages libclang-rt-14-dev"
for sudo in none password; do
  case="as a user, sudo $sudo"
  run "$sudo" ""
  [ "$status" -eq 1 ] || fail "exit status $status, not 1"
  grep -qx "install-deps: missing: $every_test_package" "$work/err" ||
    fail "does not name every missing package: $(cat "$work/err")"
  grep -qx "  apt-get update && apt-get install -y --no-install-recommends $every_test_package" "$work/err" ||
    fail "does not give root's command: $(cat "$work/err")"
  [ ! -s "$work/log" ] || fail "ran apt: $(cat "$work/log")"
  [ ! -s "$work/out" ] || fail "wrote to standard output: $(cat "$work/out")"
done

case="as a user, sudo works without a password, --deb"
run works --deb
[ "$status" -eq 0 ] || fail "exit status $status: $(cat "$work/err")"
quiet="DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes apt-get -qq -o Dpkg::Use-Pty=0"
expected_log="$quiet update
$quiet install -y --no-install-recommends cmake pkg-config libsimdjson-dev libgtest-dev libvterm-dev groff-base xxd jq g++ dpkg-dev debhelper lintian autopkgtest dh-python pybuild-plugin-pyproject python3-all-dev python3-setuptools python3-numpy python3-pandas python3-dask python3-distributed python3-pytest"
[ "$(cat "$work/log")" = "$expected_log" ] || fail "apt was asked: $(cat "$work/log")"
[ ! -s "$work/err" ] || fail "said on standard error: $(cat "$work/err")"

exit "$failed"
