#!/bin/sh
# Every query the manual and the README show for the catalogue runs, as
# written, in the sqlite3 shell, on a catalogue made of the sample capture
# taken twice (so that it holds reposts across captures), and gives rows.
set -eu
binary=$1
manual=$2
root=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v sqlite3 >/dev/null 2>&1 || { echo "no sqlite3 shell (Debian package sqlite3)"; exit 1; }

cd "$work"
"$binary" "$root/examples/kitchen.txt" first.txt --catalog=cat.db >/dev/null
"$binary" "$root/examples/kitchen.txt" second.txt --catalog=cat.db >/dev/null

# The queries: each "sqlite3 NAME "..."" of the manual, and of the README,
# where one may go on over the lines after it up to its closing quote.
queries() {
  sed -n 's/^sqlite3 [^ ]* "\(.*\)"$/\1/p' "$manual" | sed 's/\\-/-/g'
  awk '
    going { q = q " " $0; if ($0 ~ /"$/) { print q; going = 0 }; next }
    /^    \$ sqlite3 [^ ]+ "/ {
      q = $0; sub(/^    \$ sqlite3 [^ ]+ "/, "", q)
      if (q ~ /"$/) print q; else going = 1
    }
  ' "$root/README.md" | sed 's/"$//; s/  */ /g'
}

fails=0
count=0
queries >queries.txt
while IFS= read -r q; do
  count=$((count + 1))
  # The names the examples use for values stand for the sample's own.
  q=$(printf '%s' "$q" | sed "s/'tomato basil'/'squash soup'/; s/'Ann Cook'/'ED KOWALSKI'/; s/id = 42/id = 2/")
  if ! sqlite3 cat.db "$q" >rows.txt 2>err.txt || [ -s err.txt ]; then
    echo "FAIL: $q"
    cat err.txt
    fails=$((fails + 1))
  elif [ ! -s rows.txt ]; then
    echo "FAIL: no rows: $q"
    fails=$((fails + 1))
  fi
done <queries.txt
[ "$count" -ge 7 ] || { echo "FAIL: found only $count queries"; exit 1; }
[ "$fails" = 0 ] || exit 1
echo "every one of the $count queries ran"
