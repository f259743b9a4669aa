#!/usr/bin/env bash
# Keys as a terminal sends them: the Backspace key (DEL, the terminal's
# erase character) is backspace in insert mode and on the command line, and
# control keys typed on the command line are shown, never sent raw.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

# ESC counts as a key of its own only when nothing follows it at once.
press() {
  kv_press_each "$@"
}

printf 'abc\n' > "$KV_WORK/notes.txt"

KV_CASE="Backspace in insert mode and on the command line"
kv_start "$KAVRIN" notes.txt
kv_wait_row 24 '"notes.txt" 1 lines, 4 characters'
press A
kv_type '12'
press BSpace Escape
kv_wait_row 0 'abc1'
kv_type ':wqx'
kv_wait_row 24 ':wqx'
press BSpace
kv_wait_row 24 ':wq'
press Enter
kv_expect_eq "exit status" "$(kv_wait_exit)" 0
kv_expect_eq "written bytes" "$(od -c < "$KV_WORK/notes.txt")" "$(printf 'abc1\n' | od -c)"

# ESC c would reset the terminal and blank the screen.
KV_CASE="ESC on the command line"
kv_start "$KAVRIN" notes.txt
kv_wait_row 0 'abc1'
press :
press Escape
kv_type 'c'
kv_text_screen ':^[c' abc1 | kv_wait_screen '24 4'
press BSpace BSpace BSpace
kv_type ':q'
press Enter
kv_expect_eq "exit status" "$(kv_wait_exit)" 0

kv_finish
