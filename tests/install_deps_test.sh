#!/bin/sh
# The package script, run against stand-ins for dpkg-query, apt-get, id and
# sudo on a PATH of its own: it installs only what is missing, updates only
# when something is, goes through sudo only when not root, and names the
# packages to install by hand where it cannot install them.
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0

fail() {
  echo "FAIL: $1" >&2
  fails=$((fails + 1))
}

# bin/ holds the tools the script may use and the stand-ins of each case.
setup() {
  rm -rf "$work/bin" "$work/calls"
  mkdir "$work/bin"
  for tool in sh grep sed head cat mktemp rm env; do
    ln -s "$(command -v $tool)" "$work/bin/$tool"
  done
  : >"$work/calls"
}

# dpkg-query that knows the packages named in $work/have as installed.
fakedpkg() {
  : >"$work/have"
  for pkg in "$@"; do echo "$pkg" >>"$work/have"; done
  cat >"$work/bin/dpkg-query" <<EOF
#!/bin/sh
for last; do :; done
grep -qx "\$last" "$work/have" && printf 'install ok installed' && exit 0
exit 1
EOF
  chmod +x "$work/bin/dpkg-query"
}

fakeid() {
  printf '#!/bin/sh\necho %s\n' "$1" >"$work/bin/id"
  chmod +x "$work/bin/id"
}

fakeaptget() {
  cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$work/calls"
echo "a great deal of apt-get's own output"
EOF
  chmod +x "$work/bin/apt-get"
}

fakesudo() {
  cat >"$work/bin/sudo" <<EOF
#!/bin/sh
echo "sudo" >>"$work/calls"
exec "\$@"
EOF
  chmod +x "$work/bin/sudo"
}

run() {
  PATH="$work/bin" "$script" "$@" >"$work/out" 2>"$work/err" && status=0 || status=$?
}

program=$("$script" --list)
[ "$program" = "cmake g++ libsodium-dev libsqlite3-dev" ] || fail "the program's list is '$program'"
# shellcheck disable=SC2086
tests=$("$script" --tests --list)
case "$tests" in "$program "*libgtest-dev*nlohmann-json3-dev*) ;; *) fail "the tests' list is '$tests'" ;; esac
ci=$("$script" --list --ci)
case "$ci" in "$tests "*clang-tidy*) ;; *) fail "the CI list is '$ci'" ;; esac

# Everything there: nothing is run, nothing printed.
setup
fakedpkg cmake g++ libsodium-dev libsqlite3-dev
fakeid 0
fakeaptget
run
[ "$status" = 0 ] || fail "all there: status $status"
[ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "all there: something was printed"
[ ! -s "$work/calls" ] || fail "all there: apt-get was run"

# As root, one package missing: one line, an update, that package alone.
setup
fakedpkg cmake g++ libsqlite3-dev
fakeid 0
fakeaptget
fakesudo
run
[ "$status" = 0 ] || fail "as root: status $status"
[ "$(cat "$work/out")" = "install-deps: installing libsodium-dev" ] ||
  fail "as root: printed '$(cat "$work/out")'"
[ "$(cat "$work/calls")" = "apt-get update -qq
apt-get install -y -qq --no-install-recommends libsodium-dev" ] ||
  fail "as root: ran '$(cat "$work/calls")'"

# A user with sudo: the same through sudo.
setup
fakedpkg cmake libsqlite3-dev
fakeid 1000
fakeaptget
fakesudo
run
[ "$status" = 0 ] || fail "with sudo: status $status"
[ "$(cat "$work/calls")" = "sudo
apt-get update -qq
sudo
apt-get install -y -qq --no-install-recommends g++ libsodium-dev" ] ||
  fail "with sudo: ran '$(cat "$work/calls")'"

# With --tests, the tests' packages that are missing join the program's.
setup
fakedpkg cmake g++ libsodium-dev libsqlite3-dev libgtest-dev groff-base dpkg-dev file time util-linux sqlite3 sqlite-utils
fakeid 0
fakeaptget
run --tests
[ "$(cat "$work/out")" = "install-deps: installing nlohmann-json3-dev" ] ||
  fail "--tests: printed '$(cat "$work/out")'"

# Neither root nor sudo: the packages to install by hand, status 1.
setup
fakedpkg cmake libsqlite3-dev
fakeid 1000
fakeaptget
run
[ "$status" = 1 ] || fail "no sudo: status $status"
grep -qx "install-deps: not root and no sudo; install these packages by hand: g++ libsodium-dev" \
  "$work/err" || fail "no sudo: said '$(cat "$work/err")'"
[ ! -s "$work/calls" ] || fail "no sudo: apt-get was run"

# No apt-get: the same.
setup
fakedpkg
fakeid 0
run
[ "$status" = 1 ] || fail "no apt-get: status $status"
grep -qx "install-deps: apt-get not found; install these packages by hand: cmake g++ libsodium-dev libsqlite3-dev" \
  "$work/err" || fail "no apt-get: said '$(cat "$work/err")'"

# apt-get failing: its output is shown, and the packages named.
setup
fakedpkg cmake g++ libsqlite3-dev
fakeid 0
printf '#!/bin/sh\necho "E: no such package"\nexit 100\n' >"$work/bin/apt-get"
chmod +x "$work/bin/apt-get"
run
[ "$status" = 1 ] || fail "apt-get failing: status $status"
grep -q "E: no such package" "$work/err" || fail "apt-get failing: its output was not shown"
grep -q "install these packages by hand: libsodium-dev" "$work/err" ||
  fail "apt-get failing: the package was not named"

# A word it does not know.
setup
run --test
[ "$status" = 2 ] || fail "unknown word: status $status"

[ "$fails" = 0 ] || exit 1
echo "install-deps: every case held"
