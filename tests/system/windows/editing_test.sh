#!/usr/bin/env bash
# kavrin.exe and kavrin-plain.exe under wine, in a terminal of 80 by 25: the
# start-up screen, the arrow keys, typing and :w keep a CR LF file's line
# ends, rows inserted and deleted, a search, the help pages (F1 and :help), a
# command through COMSPEC, COMSPEC as the shell, and the terminal as it was
# found once the program has ended. Wine's console reads no escape
# sequences: what shows is the console driver's.
#
# An ESC that the next key follows at once may reach the program as part of
# that key, so after each ESC the test waits for the screen it leads to. Every
# wait is for the whole state checked: the console reaches the terminal call
# by call, so no part of the screen tells that the rest has come.
. "$(dirname "$0")/../lib.sh"
kv_setup "$@"

startup_screen() {
  local program=$1
  KV_CASE="$(basename "$program"): the start-up screen"
  printf 'line one\r\nline two\r\n' > "$KV_WORK/notes.txt"
  rm -f "$KV_WORK/notes.bak"
  kv_start wine "$program" notes.txt
  kv_text_screen '"notes.txt" 2 lines, 18 characters' 'line one' 'line two' |
    kv_wait_screen '0 0'
}

edit_and_write() {
  local program=$1
  startup_screen "$program"
  KV_CASE="$(basename "$program"): the arrow keys"
  kv_press Down Right Right
  kv_text_screen '"notes.txt" 2 lines, 18 characters' 'line one' 'line two' |
    kv_wait_screen '1 2'
  kv_press Up Left
  kv_text_screen '"notes.txt" 2 lines, 18 characters' 'line one' 'line two' |
    kv_wait_screen '0 1'
  KV_CASE="$(basename "$program"): editing and :w"
  # A row inserted above the others and one deleted again.
  kv_press 0 O
  kv_type 'a new first line'
  kv_press Escape
  kv_text_screen '' 'a new first line' 'line one' 'line two' | kv_wait_screen '0 15'
  kv_press d d
  kv_text_screen '' 'line one' 'line two' | kv_wait_screen '0 0'
  kv_press j A
  kv_type ' and more'
  kv_press Escape
  kv_text_screen '' 'line one' 'line two and more' | kv_wait_screen '1 16'
  kv_press 0 x :
  kv_type 'w'
  kv_press Enter
  kv_text_screen '"notes.txt" 2 lines, 26 characters' 'line one' 'ine two and more' |
    kv_wait_screen '1 0'
  kv_expect_eq "written bytes" "$(od -c < "$KV_WORK/notes.txt")" \
    "$(printf 'line one\r\nine two and more\r\n' | od -c)"
  kv_press :
  kv_type 'q'
  kv_press Enter
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
  kv_expect_eq "terminal mode afterwards" "$(kv_mode_after)" "$(kv_mode_before)"
}

search_and_help() {
  local program=$1
  KV_CASE="$(basename "$program"): search"
  printf 'alpha\r\nbeta gamma\r\ndelta gamma\r\n' > "$KV_WORK/words.txt"
  kv_start wine "$program" words.txt
  kv_text_screen '"words.txt" 3 lines, 29 characters' alpha 'beta gamma' 'delta gamma' |
    kv_wait_screen '0 0'
  kv_press /
  kv_type 'gamma'
  kv_press Enter
  kv_text_screen '/gamma' alpha 'beta gamma' 'delta gamma' | kv_wait_screen '1 5'
  kv_press n
  kv_text_screen '/gamma' alpha 'beta gamma' 'delta gamma' | kv_wait_screen '2 6'

  KV_CASE="$(basename "$program"): help"
  local heading='   Positioning within file                          KAVRIN - Version 3.10'
  local first='      ^F             Forward screenfull'
  local last='                                               <Any other key will quit>'
  kv_press F1
  kv_wait_rows 0 "$heading" 2 "$first" 24 "$last"
  kv_press Escape
  kv_text_screen '' alpha 'beta gamma' 'delta gamma' | kv_wait_screen '2 6'
  kv_press :
  kv_type 'help'
  kv_press Enter
  kv_wait_rows 0 "$heading" 2 "$first" 24 "$last"
  kv_press Space
  kv_wait_rows 0 '   Character Positioning' 24 "$last"
  kv_press Escape
  kv_text_screen '' alpha 'beta gamma' 'delta gamma' | kv_wait_screen '2 6'
  kv_press Z Z
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
}

command_processor() {
  local program=$1
  KV_CASE="$(basename "$program"): :sh through COMSPEC"
  printf 'text\r\n' > "$KV_WORK/short.txt"
  kv_start SHELL='echo hello&echo from cmd' wine "$program" short.txt
  kv_text_screen '"short.txt" 1 lines, 5 characters' text | kv_wait_screen '0 0'
  kv_press :
  kv_type 'sh'
  kv_press Enter
  # The command's lines scroll the screen up, as in a terminal, and the
  # prompt follows them.
  {
    kv_tilde_rows 22
    printf '%s\n' hello 'from cmd' 'Press RETURN to continue'
  } | kv_wait_screen '24 24'
  kv_press Enter
  kv_text_screen '' text | kv_wait_screen '0 0'
  kv_press x
  kv_text_screen '' ext | kv_wait_screen '0 0'
  kv_press :
  kv_type 'q!'
  kv_press Enter
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
}

# The command processor's prompt on the bottom row.
prompt_shown() {
  kv_row 24 | grep -q '>$'
}

# With SHELL unset the command processor itself is the shell: its prompt
# comes, and leaving it brings the editor's prompt.
command_processor_as_shell() {
  local program=$1
  KV_CASE="$(basename "$program"): :sh with SHELL unset"
  printf 'text\r\n' > "$KV_WORK/short.txt"
  kv_start wine "$program" short.txt
  kv_text_screen '"short.txt" 1 lines, 5 characters' text | kv_wait_screen '0 0'
  kv_press :
  kv_type 'sh'
  kv_press Enter
  kv_wait_for prompt_shown || kv_fail "no prompt of the command processor"
  kv_type 'exit'
  kv_press Enter
  kv_wait_text 'Press RETURN to continue'
  kv_press Enter
  kv_text_screen '' text | kv_wait_screen '0 0'
  kv_press :
  kv_type 'q!'
  kv_press Enter
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
}

edit_and_write "$KAVRIN"
edit_and_write "$KAVRIN_PLAIN"
search_and_help "$KAVRIN"
command_processor "$KAVRIN"
command_processor_as_shell "$KAVRIN"
kv_finish
