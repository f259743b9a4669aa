#!/usr/bin/env bash
# The shell escape in a real terminal: :sh runs the program SHELL names with
# the terminal in its own mode, waits for RETURN, redraws the screen, and
# puts the terminal back in raw mode.
# Usage: shell_test.sh KAVRIN [KAVRIN_PLAIN]
set -euo pipefail

work=$(mktemp -d)
session="kavrin-shell-$$"
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  tmux capture-pane -p -t "$session" >&2 || true
  exit 1
}

screen_text() {
  tmux capture-pane -p -t "$session"
}

# Waits up to five seconds for a text to appear on the screen.
wait_for() {
  for _ in $(seq 50); do
    if screen_text | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "never saw: $1"
}

row() {
  screen_text | sed -n "$(($1 + 1))p" | sed 's/ *$//'
}

# The program :sh runs: it reports whether the terminal is line-buffered.
cat >"$work/greet" <<'EOF'
#!/bin/sh
echo "hello from the shell"
stty -a </dev/tty | tr ' ;' '\n\n' | grep -x -- '-*icanon' | sed 's/^/mode: /'
EOF
chmod +x "$work/greet"

run_case() {
  local program
  program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  printf 'first line\nsecond line\n' >"$work/notes.txt"
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work' && env -u COMSPEC SHELL='$work/greet' '$program' notes.txt; echo \"exit \$?\"; sleep 30"
  wait_for '"notes.txt" 2 lines'

  tmux send-keys -t "$session" ':sh' Enter
  wait_for 'Press RETURN to continue'
  screen_text | grep -qx 'hello from the shell' || fail "the shell's line is missing"
  screen_text | grep -qx 'mode: icanon' || fail "the shell did not get the terminal's own mode"

  tmux send-keys -t "$session" Enter
  for _ in $(seq 50); do
    screen_text | grep -qF 'Press RETURN' || break
    sleep 0.1
  done
  [ "$(row 0)" = "first line" ] || fail "screen not redrawn: row 0 is '$(row 0)'"
  [ "$(row 1)" = "second line" ] || fail "screen not redrawn: row 1 is '$(row 1)'"
  [ "$(row 2)" = "~" ] || fail "screen not redrawn: row 2 is '$(row 2)'"

  # Raw mode again: x deletes at once, without RETURN and without an echo.
  tmux send-keys -t "$session" 'x'
  wait_for 'irst line'
  [ "$(row 0)" = "irst line" ] || fail "x did not act at once: row 0 is '$(row 0)'"
  screen_text | grep -q '^x' && fail "the key was echoed"

  tmux send-keys -t "$session" ':q!' Enter
  wait_for 'exit 0'
  tmux kill-session -t "$session"
}

for program in "$@"; do
  run_case "$program"
done
echo "shell escape: ok"
