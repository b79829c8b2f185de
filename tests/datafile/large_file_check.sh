#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# real48dump and real48pack over a file of 100 million records (600 MB): every line shape and
# value form of the dump, both parse modes of the pack (through round trips that must give
# back the same bytes), and slices that start just before each carry of the record number
# and of the offset (10^8, 10^16, the largest offset), the far ones in a sparse file. Meant
# for the sanitizer build, where any report ends a program with a failure; every step must
# also leave standard error empty. It takes minutes, so ctest does not run it.
#   tests/datafile/large_file_check.sh [TOOLS_DIR [WORK_DIR]]
# TOOLS_DIR holds real48dump and real48pack (default build/test/tools); WORK_DIR needs about
# 2.5 GB and sparse files up to 2^63 bytes (default /dev/shm, a tmpfs).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tools="$(cd "${1:-$root/build/test/tools}" && pwd)"
work="$(mktemp -d "${2:-/dev/shm}/r48-large.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export DUMP="$tools/real48dump" PACK="$tools/real48pack" LC_ALL=C
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
cd "$work" || exit 1
n=100000000
started=$SECONDS
: > failures

# step NAME COMMAND: runs COMMAND (bash, pipefail); a failure or any byte on standard error
# is reported (in the file failures, as steps run in the background too).
step() {
  local name=$1 command=$2 t=$SECONDS
  if bash -o pipefail -c "$command" 2> "$work/$name.err" && [ ! -s "$work/$name.err" ]; then
    echo "ok    $name ($((SECONDS - t)) s)"
  else
    echo "FAIL  $name: $command"
    head -n 20 "$work/$name.err"
    echo "$name" >> "$work/failures"
  fi
  rm -f "$work/$name.err"
}

# expect_lines WANT: standard input has WANT lines.
expect_lines='test "$(wc -l)" -eq'

step pack-legacy "seq 0 $((n - 1)) | \$PACK -o big.dat && test \$(stat -c %s big.dat) -eq $((6 * n))"

# The whole file in every shape and form, four at a time; three of them back through the pack.
step_all() {
  step dump-double-text-back "\$DUMP -f double big.dat | cut -d' ' -f9 | \$PACK -p double -o back1.dat && cmp big.dat back1.dat" &
  step dump-legacy-csv-back "\$DUMP --csv big.dat | tail -n +2 | cut -d, -f4 | \$PACK -o back2.dat && cmp big.dat back2.dat" &
  step dump-exact-jsonl-back "\$DUMP --jsonl -f exact big.dat | cut -d'\"' -f12 | \$PACK -o back3.dat && cmp big.dat back3.dat" &
  # The record numbers and offsets of every line, through the carry of the offset at 10^8.
  step dump-legacy-text-counters "\$DUMP big.dat | awk '\$1 != NR - 1 || \$2 != 6 * (NR - 1) { exit 1 } END { exit NR != $n }'" &
  wait
  rm -f back1.dat back2.dat back3.dat
  step dump-exact-text "\$DUMP -f exact big.dat | $expect_lines $n" &
  step dump-double-csv "\$DUMP --csv -f double big.dat | $expect_lines $((n + 1))" &
  step dump-exact-csv "\$DUMP --csv -f exact -H big.dat | $expect_lines $((n + 1))" &
  step dump-legacy-jsonl "\$DUMP --jsonl big.dat | $expect_lines $n" &
  wait
  step dump-double-jsonl "\$DUMP --jsonl -f double big.dat | $expect_lines $n" &
  step dump-two-fields-text "\$DUMP -r 12 -k 0,6 big.dat | $expect_lines $((n / 2))" &
  step dump-two-fields-csv "\$DUMP -r 12 -k 6 -k 0 --csv -f exact big.dat | $expect_lines $((n / 2 + 1))" &
  step dump-two-fields-jsonl "\$DUMP -r 12 -k 0,6 --jsonl -f double big.dat | $expect_lines $((n / 2))" &
  wait
}
step_all

# check_slice SIZE FIRST COUNT: the text lines of a slice of zero records (a sparse file)
# carry the record numbers and offsets that 64-bit arithmetic gives.
check_slice='
  size=$1 first=$2 count=$3 i=$first
  while read -r number offset rest; do
    [ "$number" = "$i" ] && [ "$offset" = "$((i * size))" ] || exit 1
    i=$((i + 1))
  done
  [ "$i" = "$((first + count))" ]'

# Slices across each carry, in every shape and form, with one field and with two: from the
# big file (the offset's 10^8), from a sparse file of the largest size a file may have (the
# record number's 10^8 and 10^16, the offset's 10^16, the largest offsets).
sparse=$((9223372036854775807 / 12 * 12))
truncate -s "$sparse" sparse.dat || { echo "FAIL  no sparse file of $sparse bytes here"; exit 1; }
slices() {
  local file=$1 size=$2 fields=$3 first=$4
  local count=140 records
  records=$(($(stat -c %s "$file") / size))
  [ $((first + count)) -le "$records" ] || count=$((records - first))
  local name="slice-$file-r$size-k${fields//,/_}-s$first"
  step "$name-text" "\$DUMP -r $size -k $fields -s $first -n $count $file | bash -c '$check_slice' - $size $first $count"
  for shape in "" --csv --jsonl; do
    for form in legacy double exact; do
      local want=$count
      [ "$shape" = --csv ] && want=$((count + 1))
      step "$name${shape:+-${shape#--}}-$form" \
        "\$DUMP -r $size -k $fields $shape -f $form -s $first -n $count $file | $expect_lines $want"
    done
  done
}
for first in $((100000000 / 6 - 70)) $((n - 70)); do slices big.dat 6 0 "$first"; done
slices big.dat 12 0,6 $((100000000 / 12 - 70))
for size in 6 12; do
  fields=0
  [ "$size" = 12 ] && fields=0,6
  for carry in 100000000 $((100000000 / size)) 10000000000000000 $((10000000000000000 / size)) \
    $((sparse / size)); do
    slices sparse.dat "$size" "$fields" $((carry - 70)) &
  done
  wait
done

# A skip that ends exactly at the end is an empty slice; one past it is an error.
step skip-to-end "test -z \"\$(\$DUMP -s $n big.dat)\""
step skip-past-end "out=\$(\$DUMP -s $((n + 1)) big.dat 2>&1); test \$? -eq 1 &&
  test \"\$out\" = 'real48dump: big.dat: cannot skip $((n + 1)) records: it has $n records'"
step pack-double-whole "seq 0 $((n - 1)) | \$PACK -p double -o again.dat && cmp big.dat again.dat"

echo "$(wc -l < failures) failures; $((SECONDS - started)) s in all"
[ ! -s failures ]
