#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every example of a document as shown and compares its output with the document's.
#   check_examples.sh TOOLS_DIR FILE...
# An example is a run of lines of one indentation whose first line starts with "$ ": the
# "$ " lines are commands, the others the output they print (stdout and stderr, in order).
# A manual page (a file ending in .N) is taken as groff shows it on a UTF-8 terminal, so
# what is checked is what a reader copies. The examples of one file run in order, through
# /bin/sh, in one fresh folder, with no controlling terminal, and TOOLS_DIR first in PATH.
# A program shown reading a typed line ("$ real48write", then "Enter a real value: 0.1")
# gets that line on its standard input, which it then echoes just as the terminal showed it.
# Blanks at the end of a line are not compared (a page cannot show them); every other byte
# is, so a line that ends with CR LF instead of LF alone fails.
set -eu
tools=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for doc in "$@"; do
  name=$(basename "$doc")
  dir="$work/$name"
  mkdir -p "$dir/run"
  case "$name" in
    *.[0-9]) groff -t -man -Tutf8 -P-cbou "$doc" > "$dir/text" ;;
    *) cp "$doc" "$dir/text" ;;
  esac
  # Split into block files: N.sh (the commands) and N.expected (the output shown).
  awk -v out="$dir" '
    function indent_of(line) { match(line, /^ */); return RLENGTH }
    function close_block() { if (n) { close(sh); close(ex) } in_block = 0 }
    {
      sub(/\r$/, "")
      ind = indent_of($0); text = substr($0, ind + 1)
      if (in_block && (text == "" || ind != block_indent)) close_block()
      if (!in_block) {
        if (substr(text, 1, 2) != "$ ") next
        in_block = 1; block_indent = ind; n++
        sh = out "/" n ".sh"; ex = out "/" n ".expected"
        printf "" > ex
        pending = ""
      }
      if (substr(text, 1, 2) == "$ ") {
        if (pending != "") print pending > sh
        pending = substr(text, 3)
      } else {
        if (pending ~ /^real48write *$/ && text ~ /^Enter a real value: /) {
          typed = substr(text, 21); gsub(/\047/, "\047\\\047\047", typed)
          pending = "printf \047%s\\n\047 \047" typed "\047 | " pending
        }
        if (pending != "") { print pending > sh; pending = "" }
        sub(/ +$/, "", text); print text > ex
      }
    }
    END { if (in_block && pending != "") print pending > sh }
  ' "$dir/text"
  blocks=0
  for script in "$dir"/*.sh; do
    [ -e "$script" ] || continue
    blocks=$((blocks + 1))
    base=${script%.sh}
    (cd "$dir/run" && PATH="$tools:$PATH" setsid -w /bin/sh "$script" 2>&1 < /dev/null | sed 's/ *$//' > "$base.actual") || true
    if ! cmp -s "$base.expected" "$base.actual"; then
      echo "$name: example $(basename "$base") does not run as shown:"
      sed 's/^/    $ /' "$script"
      diff -u "$base.expected" "$base.actual" | tail -n +3 || true
      failed=1
    fi
  done
  if [ "$blocks" -eq 0 ]; then
    echo "$name: no example found"
    failed=1
  fi
done
exit "$failed"
