#!/usr/bin/env bash
# Editing in a real terminal, in both profiles: typing over several lines
# and ZZ write the expected bytes, and scrolling a 200-line file with
# Ctrl-F, Ctrl-B, Ctrl-E and Ctrl-Y leaves the same screen in both.
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

# ESC counts as a key of its own only when nothing follows it at once.
press() {
  kv_press_each "$@"
}

type_and_write() {
  local program=$1
  KV_CASE="$(basename "$program"): typing and ZZ"
  printf 'first line\nsecond\nthird\n' > "$KV_WORK/typed.txt"
  kv_start "$program" typed.txt
  kv_wait_row 24 '"typed.txt" 3 lines, 24 characters'
  press j A
  kv_type ' and more'
  press Enter
  kv_type 'a new line'
  press Enter
  kv_type 'and one more'
  press Escape
  press k k k 0 w i
  kv_type 'X'
  press Escape
  press G o
  kv_type 'end'
  press Escape
  press Z Z
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
  kv_expect_eq "written bytes" "$(od -c < "$KV_WORK/typed.txt")" \
    "$(printf 'first Xline\nsecond and more\na new line\nand one more\nthird\nend\n' | od -c)"
  kv_expect_eq "terminal mode afterwards" "$(kv_mode_after)" "$(kv_mode_before)"
}

# A fixed series of scrolls, then Ctrl-G: lines 75 to 98 show, the cursor
# on the middle one.
scroll_screen() {
  local program=$1
  KV_CASE="$(basename "$program"): scrolling"
  kv_start "$program" long.txt
  kv_wait_row 24 '"long.txt" 200 lines, 3092 characters'
  for key in C-f C-f C-f C-b C-e C-e C-e C-y 5 C-e 2 C-y C-f; do press "$key"; done
  press C-g
  kv_wait_screen '12 0' << ROWS
$(seq 75 98 | sed 's/^/line number /')
"long.txt" line 87 of 200 -- 43 % --
ROWS
  press Z Z
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
}

type_and_write "$KAVRIN"
type_and_write "$KAVRIN_PLAIN"

seq 1 200 | sed 's/^/line number /' > "$KV_WORK/long.txt"
scroll_screen "$KAVRIN"
scroll_screen "$KAVRIN_PLAIN"
kv_finish
