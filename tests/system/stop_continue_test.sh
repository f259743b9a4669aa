#!/usr/bin/env bash
# Going on after any stop brings raw mode back and draws the whole screen
# again: after a SIGSTOP or a SIGTSTP from outside, also when SIGCONT was
# ignored at the start, and after a start in the background, which stops the
# editor at its first change of the terminal.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

printf 'some text\n' > "$KV_WORK/notes.txt"

# An interactive shell with job control, in a fresh terminal.
start_shell() {
  kv_tmux kill-session -t "$KV_SESSION" > /dev/null 2>&1
  kv_tmux set -g status off \; new-session -d -s "$KV_SESSION" -x "$KV_COLUMNS" -y "$KV_ROWS" \
    -c "$KV_WORK" env -u EXINIT -u LINES -u COMSPEC TERM=xterm PS1='$ ' HISTFILE=/dev/null \
    bash --norc --noprofile -i
  shell=$(kv_tmux display -p -t "$KV_SESSION" '#{pane_pid}')
  kv_wait_row 0 '$'
}

editor_pid() {
  ps -o pid= --ppid "$shell" | tr -d ' '
}

# The kernel's state of the editor's process: T while it is stopped.
editor_stopped() {
  local pid
  pid=$(editor_pid)
  [ -n "$pid" ] && [ "$(ps -o stat= -p "$pid" | cut -c1)" = T ]
}

# The shell cleared the screen and waits: nothing of the editor shows.
shell_has_cleared() {
  ! kv_screen_has 'some text' && shell_prompt_after
}

# Brings the stopped editor back on a cleared screen: it must draw the
# whole screen again and take keys raw.
resume_and_check() {
  kv_wait_for editor_stopped || kv_fail "the editor never stopped"
  kv_type 'clear'
  kv_press Enter
  kv_wait_for shell_has_cleared || kv_fail "the shell never took the terminal back"
  kv_type 'fg'
  kv_press Enter
  kv_text_screen '' 'some text' | kv_wait_screen '0 0'
  # Raw again: one key acts without RETURN, and nothing is echoed.
  kv_type 'x'
  kv_wait_row 0 'ome text'
  kv_type ':q!'
  kv_press Enter
  kv_wait_for shell_prompt_after || kv_fail "the editor did not leave"
}

# The last row written is the shell's prompt.
shell_prompt_after() {
  kv_screen | grep -v '^$' | tail -1 | grep -qx '\$'
}

KV_CASE="SIGSTOP, then fg"
start_shell
kv_type "'$KAVRIN' notes.txt"
kv_press Enter
kv_wait_row 24 '"notes.txt" 1 lines, 10 characters'
kill -s STOP "$(editor_pid)"
resume_and_check

# A caller that ignores SIGCONT does not keep the editor from hearing it.
KV_CASE="SIGCONT ignored by the caller, SIGSTOP, then fg"
start_shell
kv_type "(trap '' CONT; exec '$KAVRIN' notes.txt)"
kv_press Enter
kv_wait_row 24 '"notes.txt" 1 lines, 10 characters'
kill -s STOP "$(editor_pid)"
resume_and_check

# A SIGTSTP from outside takes the cursor to the emptied bottom row first,
# as the way out does: the shell's report and prompt come below the text.
stopped_below_the_text() {
  editor_stopped && kv_row_is 24 '$' && kv_row 23 | grep -q '^\[1\]+ *Stopped' &&
    kv_row_is 21 '~'
}

KV_CASE="SIGTSTP from outside, then fg"
start_shell
kv_type "'$KAVRIN' notes.txt"
kv_press Enter
kv_wait_row 24 '"notes.txt" 1 lines, 10 characters'
kill -s TSTP "$(editor_pid)"
kv_wait_for stopped_below_the_text || kv_fail "the shell's prompt is not on the bottom row, below the text"
resume_and_check

KV_CASE="started in the background, then fg"
start_shell
kv_type "'$KAVRIN' notes.txt &"
kv_press Enter
resume_and_check

kv_finish
