#!/usr/bin/env bash
# kavrin.exe and kavrin-plain.exe under wine, in a terminal of 80 by 25: the
# start-up screen, the arrow keys, typing and :w keep a CR LF file's line
# ends, rows inserted and deleted, a search, the help pages (F1 and :help), a
# command through COMSPEC, COMSPEC as the shell, and the terminal as it was
# found once the program has ended. Wine's console reads no escape
# sequences: what shows is the console driver's.
. "$(dirname "$0")/../lib.sh"
kv_setup "$@"

# ESC counts as a key of its own only when nothing follows it at once.
press() {
  kv_press "$@"
  sleep 0.1
}

cursor_is() {
  [ "$(kv_cursor)" = "$1" ]
}

row_differs() {
  [ "$(kv_row "$1")" != "$2" ]
}

startup_screen() {
  local program=$1
  KV_CASE="$(basename "$program"): the start-up screen"
  printf 'line one\r\nline two\r\n' > "$KV_WORK/notes.txt"
  rm -f "$KV_WORK/notes.bak"
  kv_start wine "$program" notes.txt
  kv_wait_row 24 '"notes.txt" 2 lines, 18 characters'
  kv_expect_screen << EOF
line one
line two
$(kv_tilde_rows 22)
"notes.txt" 2 lines, 18 characters
EOF
  kv_expect_eq "cursor" "$(kv_cursor)" "0 0"
}

edit_and_write() {
  local program=$1
  startup_screen "$program"
  KV_CASE="$(basename "$program"): the arrow keys"
  press Down Right Right
  kv_wait_for cursor_is "1 2" || kv_fail "down and right twice: cursor at $(kv_cursor)"
  press Up Left
  kv_wait_for cursor_is "0 1" || kv_fail "up and left: cursor at $(kv_cursor)"
  press 0
  KV_CASE="$(basename "$program"): editing and :w"
  # A row inserted above the others and one deleted again.
  press O
  kv_type 'a new first line'
  press Escape
  kv_wait_row 0 'a new first line'
  kv_expect_eq "rows moved down" "$(kv_row 1)|$(kv_row 2)|$(kv_row 3)" "line one|line two|~"
  press d d
  kv_wait_row 0 'line one'
  kv_expect_eq "rows moved up" "$(kv_row 1)|$(kv_row 2)" "line two|~"
  press j A
  kv_type ' and more'
  press Escape
  press 0 x
  kv_wait_row 1 'ine two and more'
  press :
  kv_type 'w'
  press Enter
  kv_wait_text '"notes.txt" 2 lines, 26 characters'
  kv_expect_eq "written bytes" "$(od -c < "$KV_WORK/notes.txt")" \
    "$(printf 'line one\r\nine two and more\r\n' | od -c)"
  press :
  kv_type 'q'
  press Enter
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
  kv_expect_eq "terminal mode afterwards" "$(kv_mode_after)" "$(kv_mode_before)"
}

search_and_help() {
  local program=$1
  KV_CASE="$(basename "$program"): search"
  printf 'alpha\r\nbeta gamma\r\ndelta gamma\r\n' > "$KV_WORK/words.txt"
  kv_start wine "$program" words.txt
  kv_wait_row 24 '"words.txt" 3 lines, 29 characters'
  press /
  kv_type 'gamma'
  press Enter
  kv_wait_for cursor_is "1 5" || kv_fail "the first match: cursor at $(kv_cursor)"
  press n
  kv_wait_for cursor_is "2 6" || kv_fail "the next match: cursor at $(kv_cursor)"

  KV_CASE="$(basename "$program"): help"
  local heading='   Positioning within file                          KAVRIN - Version 3.10'
  press F1
  kv_wait_row 0 "$heading"
  press Escape
  kv_wait_row 0 'alpha'
  press :
  kv_type 'help'
  press Enter
  kv_wait_row 0 "$heading"
  kv_expect_eq "the first command" "$(kv_row 2)" '      ^F             Forward screenfull'
  press Space
  kv_wait_for row_differs 0 "$heading" || kv_fail "space did not turn the page"
  press Escape
  kv_wait_row 0 'alpha'
  kv_expect_eq "the text again" "$(kv_row 1)|$(kv_row 2)|$(kv_row 3)" 'beta gamma|delta gamma|~'
  press Z Z
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
}

command_processor() {
  local program=$1
  KV_CASE="$(basename "$program"): :sh through COMSPEC"
  printf 'text\r\n' > "$KV_WORK/short.txt"
  kv_start SHELL='echo hello&echo from cmd' wine "$program" short.txt
  kv_wait_row 24 '"short.txt" 1 lines, 5 characters'
  press :
  kv_type 'sh'
  press Enter
  kv_wait_text 'Press RETURN to continue'
  # The command's lines scroll the screen up, as in a terminal, and the
  # prompt follows them.
  kv_expect_eq "the command's lines and the prompt" "$(kv_row 22)|$(kv_row 23)|$(kv_row 24)" \
    'hello|from cmd|Press RETURN to continue'
  kv_expect_eq "the screen scrolled" "$(kv_row 0)" '~'
  press Enter
  kv_wait_row 0 'text'
  kv_expect_eq "the screen drawn again" "$(kv_row 1)" '~'
  press x
  kv_wait_row 0 'ext'
  press :
  kv_type 'q!'
  press Enter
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
  kv_wait_row 24 '"short.txt" 1 lines, 5 characters'
  press :
  kv_type 'sh'
  press Enter
  kv_wait_for prompt_shown || kv_fail "no prompt of the command processor"
  kv_type 'exit'
  press Enter
  kv_wait_text 'Press RETURN to continue'
  press Enter
  kv_wait_row 0 'text'
  press :
  kv_type 'q!'
  press Enter
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
}

edit_and_write "$KAVRIN"
edit_and_write "$KAVRIN_PLAIN"
search_and_help "$KAVRIN"
command_processor "$KAVRIN"
command_processor_as_shell "$KAVRIN"
kv_finish
