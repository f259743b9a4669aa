#!/usr/bin/env bash
# The first screen: a file laid out with its read report, a file that does
# not exist, and no file at all; in both terminal profiles.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

long=$(printf 'x%.0s' $(seq 100))
printf 'line one\n\tindented\na\001b\r\n%s\n\nlast\n' "$long" > "$KV_WORK/sample.txt"

for program in "$KAVRIN" "$KAVRIN_PLAIN"; do
  KV_CASE="$(basename "$program"): a file"
  kv_start "$program" sample.txt
  kv_wait_screen '0 0' << ROWS
line one
        indented
a^Ab
${long:0:80}
${long:80}

last
$(kv_tilde_rows 17)
"sample.txt" 6 lines, 130 characters
ROWS

  KV_CASE="$(basename "$program"): a new file"
  kv_start "$program" missing.txt
  kv_wait_screen '0 0' << ROWS

$(kv_tilde_rows 23)
"missing.txt" [New File]
ROWS
  [ -e "$KV_WORK/missing.txt" ] && kv_fail "showing a new file created it"

  KV_CASE="$(basename "$program"): no file"
  kv_start "$program"
  kv_wait_screen '0 0' << ROWS

$(kv_tilde_rows 23)
Empty Buffer
ROWS
done

kv_finish
