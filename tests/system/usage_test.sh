#!/usr/bin/env bash
# A command line in none of the forms: the usage text on standard error,
# nothing on standard output, exit status 1.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

usage='usage: kavrin [file ...]
       kavrin -t tag
       kavrin +[num] file
       kavrin +/pat  file'

cd "$KV_WORK" || exit 1
for program in "$KAVRIN" "$KAVRIN_PLAIN"; do
  for words in "-t" "-x notes.txt" "-" "+5" "+x notes.txt" "+/pat" "+"; do
    KV_CASE="$(basename "$program") $words"
    # shellcheck disable=SC2086 # the words are split on purpose
    "$program" $words < /dev/null > "$KV_CONTROL/out" 2> "$KV_CONTROL/err"
    kv_expect_eq "exit status" "$?" 1
    kv_expect_eq "standard error" "$(cat "$KV_CONTROL/err")" "$usage"
    kv_expect_eq "standard output" "$(cat "$KV_CONTROL/out")" ""
  done
done

kv_finish
