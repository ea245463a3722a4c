#!/bin/sh
# Installs the build with cmake --install and as a Debian package into
# temporary roots, then runs each installed binary on the sample capture and
# checks its manual: gzipped, rendered without warnings, and naming every
# option of the usage screen. The copyright file and the gzipped changelog
# must be installed beside them.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
tmp=$(mktemp -d /tmp/rcpackage.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

check_install() {
  root=$1
  bin=$root/usr/bin/recipecredit
  gzman=$root/usr/share/man/man1/recipecredit.1.gz
  doc=$root/usr/share/doc/recipecredit
  [ -x "$bin" ] || fail "no binary at $bin"
  [ -f "$gzman" ] || fail "no gzipped manual at $gzman"
  man=$tmp/recipecredit.1
  gzip -dc "$gzman" >"$man" || fail "the manual is no gzip file"
  grep -q "^Format: .*copyright-format/1.0/" "$doc/copyright" ||
    fail "no machine-readable copyright file in $doc"
  grep -q "^License: Expat" "$doc/copyright" || fail "the copyright file names no licence"
  version=$("$bin" --version | sed -n 's/^recipecredit //p')
  gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^recipecredit ($version)" ||
    fail "the changelog does not begin with version $version"
  out=$(cd "$tmp" && "$bin" "$src/examples/kitchen.txt" "$tmp/credited.$$" -t 2>/dev/null) ||
    fail "installed binary failed"
  echo "$out" | grep -q " Recipes saved: 3 " || fail "unexpected summary: $out"
  cmp -s "$tmp/credited.$$" "$src/examples/kitchen.txt" && fail "nothing was credited"
  rm -f "$tmp/credited.$$"
  "$bin" --version | grep -q "^recipecredit [0-9]" || fail "no version"
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -ww -z "$man" 2>&1) || fail "groff failed"
    [ -z "$warnings" ] || fail "groff warnings: $warnings"
  else
    fail "groff is not installed"
  fi
  # Every option the usage screen lists appears in the manual.
  for opt in $("$bin" --help | sed -n 's/^ *\(-[a-z]\) .*/\1/p'); do
    grep -q "^\.B[IR]* \\\\$opt" "$man" || fail "option $opt missing from the manual"
  done
  "$bin" --help | grep -q -- "-t " || fail "usage screen has no options"
}

cmake --install "$build" --prefix "$tmp/inst/usr" >/dev/null
check_install "$tmp/inst"

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null)
deb=$(ls "$tmp"/pkg/*.deb)
dpkg-deb -c "$deb" | grep -q "usr/bin/recipecredit" || fail "package lacks the binary"
dpkg-deb -x "$deb" "$tmp/deb"
check_install "$tmp/deb"
echo "package and install: ok ($(basename "$deb"))"
