#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completions, as bash runs them: the file sourced in a bare bash, then the words of a
# command line handed to the completion function as bash splits them ("--format=d" is
# "--format" "=" "d"), and its answer compared with what a user should be offered. Every
# option that a program's --help lists must be offered, and for an option with words (a format)
# exactly the words it lists, so that the two cannot drift apart.
#   check_completions.sh COMPLETION_FILE TOOLS_DIR
set -u
completion=$1
tools=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch values.dat "my file.dat" -- "-x.dat"
mkdir vdir

# shellcheck source=/dev/null
source "$completion" || { echo "$completion does not source"; exit 1; }
failed=0
for program in real48write real48read real48dump real48pack; do
  if [[ $(complete -p "$program" 2>/dev/null) != *"-F _real48tools"* ]]; then
    echo "$program: no completion registered"
    failed=1
  fi
done

# offered WORD...: what a Tab on the last word offers, sorted, one a line.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _real48tools "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
# expect "WORD..." "OFFER|OFFER|..." (an empty offer list: nothing offered)
expect() {
  local -a words
  read -r -a words <<<"$1"
  [[ $1 == *" " ]] && words+=("")  # a trailing blank: a new, empty word
  local got want
  got=$(offered "${words[@]}" | paste -sd '|')
  want=$2
  if [[ $got != "$want" ]]; then
    echo "completing '$1': offered '$got', not '$want'"
    failed=1
  fi
}

expect "real48write --" "--help|--version"
expect "real48read --v" "--version"
expect "real48write --help " ""
expect "real48write " "--help|--version"
expect "real48dump --fo" "--format"
expect "real48dump --format " "double|exact|legacy"
expect "real48dump --format = e" "exact"
expect "real48dump -f d" "double"
expect "real48dump --skip " ""
expect "real48dump -k " ""
expect "real48dump -o va" "values.dat"
expect "real48dump v" "values.dat|vdir"
expect "real48dump --csv v" "values.dat|vdir"
expect "real48dump -- -" "-x.dat"
expect "real48pack --parse = d" "double"
expect "real48pack --parse " "double|legacy"
expect "real48pack --p" "--parse"
expect "real48pack -p " "double|legacy"
expect "real48pack --output v" "values.dat|vdir"
# A name with a blank is one offer.
expect "real48dump my" "my file.dat"

# Every option of --help is offered when it is typed whole.
for program in real48write real48read real48dump real48pack; do
  help=$("$tools/$program" --help) || { echo "$program --help failed"; failed=1; continue; }
  listed=$( (grep -oE -- '--[a-z][a-z-]*' <<<"$help"; grep -oE -- '^ +-[a-zA-Z]\b' <<<"$help" | tr -d ' ') | sort -u)
  [[ -n $listed ]] || { echo "$program --help lists no option"; failed=1; }
  for option in $listed; do
    if ! offered "$program" "$option" | grep -qx -- "$option"; then
      echo "$program: --help lists $option, the completion does not offer it"
      failed=1
    fi
  done
  # An option's words (the indented "word  meaning" lines under an option whose line ends in
  # ":") are offered for its value, no more and no fewer.
  option="" choices=""
  while IFS= read -r line; do
    if [[ $line =~ ^\ +(-[a-zA-Z],\ )?(--[a-z-]+)=[A-Z]+\ .*:$ ]]; then
      option=${BASH_REMATCH[2]} choices=""
    elif [[ -n $option && $line =~ ^\ {20,}([a-z]+)\ \  ]]; then
      choices+="${BASH_REMATCH[1]}"$'\n'
    elif [[ -n $option && -z $choices ]]; then
      option=""  # a line that only ends in ":", no words under it
    elif [[ -n $option ]]; then
      got=$(offered "$program" "$option" "" | paste -sd '|')
      want=$(printf '%s' "$choices" | sort | paste -sd '|')
      if [[ $got != "$want" ]]; then
        echo "$program: --help lists '$want' for $option, the completion offers '$got'"
        failed=1
      fi
      option=""
    fi
  done <<<"$help"
done
exit "$failed"
