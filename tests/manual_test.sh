#!/bin/sh
# Every message the program can print appears in the DIAGNOSTICS section of
# its manual. The messages are the string literals handed to the calls that
# print (fprintf, fputs, syserr, write ...) anywhere in the sources; each
# fixed piece of one, between its conversions, must be found in the section
# as a reader sees it. The lines of the usage screen are the --help output,
# which the section covers by its first line.
#   manual_test.sh BINARY MANUAL SOURCE_DIR
set -eu
bin=$1
man=$2
src=$3
tmp=$(mktemp -d /tmp/rcmanual.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Blanks and line ends collapse to one blank; leading and trailing ones go.
squeeze() { tr -s ' \t\n' '   ' | sed 's/^ //; s/ $//'; }

command -v groff >/dev/null 2>&1 || fail "groff is not installed"
# Wide lines and no hyphenation, so that a message is broken by nothing but
# the blanks between its words.
groff -man -Tascii -P-c -P-b -P-o -P-u -rLL=250n -rHY=0 "$man" 2>/dev/null |
  awk '/^[A-Z][A-Z ]*$/ { on = ($0 == "DIAGNOSTICS"); next } on' | squeeze >"$tmp/section"
[ -s "$tmp/section" ] || fail "the manual has no DIAGNOSTICS section"
"$bin" --help | squeeze >"$tmp/usage"

# The first string literal of each printing call, its escapes as in C.
find "$src/src" -name '*.cpp' -o -name '*.h' -o -name '*.in' | sort | while read -r f; do
  tr '\n' ' ' <"$f"
  echo
done | grep -oE '\b(fprintf|printf|fputs|puts|fwrite|write|perror|syserr) *\([^;"]*"([^"\\]|\\.)*"' |
  sed -E 's/^[^"]*"//; s/"$//' >"$tmp/literals"

# Each literal in its fixed pieces: the conversions split it, a line end is a
# blank, and pieces without a letter say nothing.
sed -E 's/\\[nrt]/ /g; s/\\"/"/g; s/\\\\/\\/g' "$tmp/literals" |
  sed -E 's/%[-+ #0]*([0-9]+|\*)?(\.([0-9]+|\*))?(hh|h|ll|l|j|z|t|L)?[a-zA-Z%]/\n/g' |
  sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | tr -s ' ' | grep '[A-Za-z]' | sort -u >"$tmp/pieces"

# The extraction itself must work: a message the program has always had.
grep -qx "Can't open input recipe file" "$tmp/pieces" ||
  fail "no messages found in the sources: $(wc -l <"$tmp/pieces") pieces"

missing=0
while IFS= read -r piece; do
  grep -qF -- "$piece" "$tmp/usage" && continue
  if ! grep -qF -- "$piece" "$tmp/section"; then
    echo "not in the manual's DIAGNOSTICS: \"$piece\"" >&2
    missing=$((missing + 1))
  fi
done <"$tmp/pieces"
[ "$missing" -eq 0 ] || fail "$missing message(s) of the program missing from DIAGNOSTICS"
echo "manual: all $(wc -l <"$tmp/pieces") message pieces found"
