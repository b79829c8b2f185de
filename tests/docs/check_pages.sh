#!/bin/sh
# SPDX-License-Identifier: MIT
# Every manual page in the folder given formats with no groff warning at all (-ww), tables
# included; pages added later are checked too. Every program's page (section 1) has an
# OPTIONS section, the console programs' pages an ENVIRONMENT section (TERM), and the
# format's page (section 5) names every program's page in SEE ALSO.
#   check_pages.sh MAN_DIR
set -u
status=0
found=0
for page in "$1"/*.[0-9]; do
  [ -e "$page" ] || continue
  found=1
  warnings=$(groff -t -man -ww -z "$page" 2>&1) || status=1
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
done
[ "$found" -eq 1 ] || { echo "no manual page in $1"; exit 1; }
for page in "$1"/*.1; do
  [ -e "$page" ] || continue
  if ! grep -q '^\.SH OPTIONS$' "$page"; then
    echo "$page: no OPTIONS section"
    status=1
  fi
  name=$(basename "$page" .1)
  for format_page in "$1"/*.5; do
    [ -e "$format_page" ] || continue
    if ! sed -n '/^\.SH SEE ALSO$/,/^\.SH/p' "$format_page" | grep -q "^\.BR $name (1)"; then
      echo "$format_page: SEE ALSO does not name $name(1)"
      status=1
    fi
  done
done
# The console programs read one variable, TERM, for one value: their pages say so.
for name in real48write real48read; do
  environment=$(sed -n '/^\.SH ENVIRONMENT$/,/^\.SH/p' "$1/$name.1" 2>/dev/null)
  if ! printf '%s\n' "$environment" | grep -q '^\.B TERM$' ||
    ! printf '%s\n' "$environment" | grep -q 'TERM=dumb'; then
    echo "$1/$name.1: no ENVIRONMENT section that names TERM and TERM=dumb"
    status=1
  fi
done
exit "$status"
