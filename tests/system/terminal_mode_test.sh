#!/usr/bin/env bash
# Raw mode while the editor runs, and the terminal's mode as it was found
# after a fatal signal.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

printf 'some text\n' > "$KV_WORK/notes.txt"

# Prints the first raw-mode setting the terminal lacks.
is_raw() {
  local settings
  settings=$(stty -a < "$1" | tr -s ' ;' '\n')
  for flag in -echo -icanon -isig -iexten -ixon -icrnl -inlcr -igncr -opost; do
    grep -qx -- "$flag" <<< "$settings" || { echo "$flag"; return 1; }
  done
}

cursor_is() {
  [ "$(kv_cursor)" = "$1" ]
}

for program in "$KAVRIN" "$KAVRIN_PLAIN"; do
  for signal in TERM HUP; do
    KV_CASE="$(basename "$program") SIG$signal"
    kv_start "$program" notes.txt
    kv_wait_row 24 '"notes.txt" 1 lines, 10 characters'
    tty=$(kv_tmux display -p -t "$KV_SESSION" '#{pane_tty}')
    missing=$(is_raw "$tty") || kv_fail "not in raw mode: $missing is not set"
    # Ctrl-C and Ctrl-\ are keys, not signals.
    # shellcheck disable=SC1003 # a backslash, not an escape
    kv_press C-c 'C-\'
    # A key after them acts only when they did not end the program.
    kv_type 'l'
    kv_wait_for cursor_is '0 1' || kv_fail "a control key stopped the program"
    pid=$(kv_program_pid)
    [ -n "$pid" ] && kill -s "$signal" "$pid"
    kv_expect_eq "exit status" "$(kv_wait_exit)" "$((128 + $(kill -l "$signal")))"
    kv_expect_eq "terminal mode" "$(kv_mode_after)" "$(kv_mode_before)"
  done
done

kv_finish
