#!/usr/bin/env bash
# Both programs in a real terminal (tmux, 80 by 25): typing over several
# lines and ZZ write the expected bytes, and scrolling a 200-line file with
# Ctrl-F, Ctrl-B, Ctrl-E and Ctrl-Y leaves the same screen in both profiles.
# Usage: editing_test.sh KAVRIN KAVRIN_PLAIN
set -euo pipefail

full=$(realpath "$1")
plain=$(realpath "$2")
work=$(mktemp -d)
socket="kavrin-editing-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts a program on a file in session $1.
start() {
  local session=$1 program=$2 file=$3
  tmux -L "$socket" new-session -d -s "$session" -x 80 -y 25 -c "$work" "$program $file"
}

send() {
  local session=$1
  shift
  tmux -L "$socket" send-keys -t "$session" "$@"
  # ESC counts as a key of its own only when nothing follows it at once.
  sleep 0.1
}

screen_of() { tmux -L "$socket" capture-pane -p -t "$1"; }

wait_for_text() {
  local session=$1 text=$2
  for _ in $(seq 100); do
    screen_of "$session" | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  screen_of "$session" >&2
  fail "$session never showed: $text"
}

wait_for_exit() {
  local session=$1
  for _ in $(seq 100); do
    tmux -L "$socket" has-session -t "$session" 2>/dev/null || return 0
    sleep 0.05
  done
  screen_of "$session" >&2
  fail "$session did not leave"
}

type_and_write() {
  local name=$1 program=$2
  printf 'first line\nsecond\nthird\n' >"$work/$name.txt"
  start "$name" "$program" "$name.txt"
  wait_for_text "$name" '3 lines'
  send "$name" j A
  send "$name" -l ' and more'
  send "$name" Enter
  send "$name" -l 'a new line'
  send "$name" Enter
  send "$name" -l 'and one more'
  send "$name" Escape
  send "$name" k k k 0 w i
  send "$name" -l 'X'
  send "$name" Escape
  send "$name" G o
  send "$name" -l 'end'
  send "$name" Escape
  send "$name" Z Z
  wait_for_exit "$name"
  printf 'first Xline\r\nsecond and more\r\na new line\r\nand one more\r\nthird\r\nend\r\n' \
    >"$work/$name.expected"
  cmp "$work/$name.txt" "$work/$name.expected" || fail "$name wrote other bytes"
}

scroll_screen() {
  local name=$1 program=$2
  seq 1 200 | sed 's/^/line number /' >"$work/long.txt"
  start "$name" "$program" long.txt
  wait_for_text "$name" '200 lines'
  for key in C-f C-f C-f C-b C-e C-e C-e C-y 5 C-e 2 C-y C-f; do send "$name" "$key"; done
  send "$name" C-g
  wait_for_text "$name" 'of 200 --'
  screen_of "$name" >"$work/$name.screen"
  send "$name" Z Z
  wait_for_exit "$name"
}

type_and_write typed-full "$full"
type_and_write typed-plain "$plain"

scroll_screen scroll-full "$full"
scroll_screen scroll-plain "$plain"
diff "$work/scroll-full.screen" "$work/scroll-plain.screen" ||
  fail "the two profiles leave different screens after scrolling"
grep -q '^line number' "$work/scroll-full.screen" || fail "no text on the scrolled screen"
echo "editing system test passed"
