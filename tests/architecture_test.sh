#!/bin/sh
# The architecture page and the tree agree: every file of src/ is named on
# the page, and every source file the page names exists.
#   architecture_test.sh SOURCE_DIR
set -eu
src=$1
page="$src/docs/ARCHITECTURE.md"
[ -f "$page" ] || { echo "FAIL: no $page" >&2; exit 1; }
status=0
for f in $(cd "$src" && find src -type f | sort); do
  name=$(basename "$f")
  grep -q "\`$name\`" "$page" || { echo "FAIL: $f is not on the page" >&2; status=1; }
done
for path in $(grep -oE '`(src|tests|bench)/[A-Za-z0-9_./-]+`' "$page" | tr -d '`' | sort -u); do
  [ -e "$src/$path" ] || { echo "FAIL: the page names $path, which is not there" >&2; status=1; }
done
for name in $(grep -oE '`[A-Za-z0-9_]+\.(h|cpp|in)`' "$page" | tr -d '`' | sort -u); do
  [ -n "$(find "$src/src" -name "$name")" ] || { echo "FAIL: the page names $name, which is not in src/" >&2; status=1; }
done
exit $status
