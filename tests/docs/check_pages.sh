#!/bin/sh
# SPDX-License-Identifier: MIT
# Every manual page in the folder given formats with no groff warning at all (-ww), tables
# included; pages added later are checked too.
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
exit "$status"
