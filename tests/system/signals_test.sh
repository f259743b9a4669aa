#!/usr/bin/env bash
# Signals from outside: those that end the program leave the terminal as it
# was found; a stop gives the terminal back to the shell, and going on in
# the foreground draws the whole screen again with the keys raw.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

printf 'some text\n' > "$KV_WORK/notes.txt"

for signal in INT USR1 PIPE ALRM USR2; do
  KV_CASE="SIG$signal"
  kv_start "$KAVRIN" notes.txt
  kv_wait_row 24 '"notes.txt" 1 lines, 10 characters'
  kill -s "$signal" "$(kv_program_pid)"
  kv_expect_eq "exit status" "$(kv_wait_exit)" "$((128 + $(kill -l "$signal")))"
  kv_expect_eq "terminal mode" "$(kv_mode_after)" "$(kv_mode_before)"
done

# An interactive shell with job control runs the editor.
KV_CASE="SIGTSTP, then fg"
kv_tmux kill-session -t "$KV_SESSION" > /dev/null 2>&1
kv_tmux set -g status off \; new-session -d -s "$KV_SESSION" -x "$KV_COLUMNS" -y "$KV_ROWS" \
  -c "$KV_WORK" env -u EXINIT -u LINES -u COMSPEC TERM=xterm PS1='$ ' HISTFILE=/dev/null \
  bash --norc --noprofile -i
shell=$(kv_tmux display -p -t "$KV_SESSION" '#{pane_pid}')
kv_wait_text '$'
kv_type "stty -g > before; clear; '$KAVRIN' notes.txt"
kv_press Enter
kv_wait_row 24 '"notes.txt" 1 lines, 10 characters'
editor=$(ps -o pid= --ppid "$shell" | tr -d ' ')
kill -s TSTP "$editor"
kv_wait_text 'Stopped'
# shellcheck disable=SC2016 # the shell in the pane expands it
kv_type 'stty -g > after; echo "usable $((6 * 7))"'
kv_press Enter
kv_wait_text 'usable 42'
kv_expect_eq "terminal mode while stopped" "$(cat "$KV_WORK/after")" "$(cat "$KV_WORK/before")"
kv_type 'fg'
kv_press Enter
kv_text_screen '' 'some text' | kv_wait_screen '0 0'
# Raw again: one key acts without RETURN.
kv_type 'x'
kv_wait_row 0 'ome text'
kv_type ':q!'
kv_press Enter
editor_gone() {
  ! kill -0 "$editor" 2> /dev/null
}
kv_wait_for editor_gone || kv_fail "the editor did not end"
# shellcheck disable=SC2016 # the shell in the pane expands it
kv_type 'status=$?; stty -g > end; echo "ended $status"'
kv_press Enter
kv_wait_text 'ended 0'
kv_expect_eq "terminal mode at the end" "$(cat "$KV_WORK/end")" "$(cat "$KV_WORK/before")"

kv_finish
