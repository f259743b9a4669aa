# shellcheck shell=bash disable=SC2034 # the variables are for the tests that source this
# Helpers for the system tests. Each test runs the built programs in a
# terminal of 80 columns by 25 rows on a tmux server of its own, in a
# temporary directory, and reads the screen back.
#
#   . "$(dirname "$0")/lib.sh"
#   kv_setup "$@"                       # programs in $KAVRIN and $KAVRIN_PLAIN
#   kv_start "$KAVRIN" notes.txt        # or: kv_start LINES=10 "$KAVRIN" notes.txt
#   kv_wait_row 24 '"notes.txt" 3 lines, 12 characters'
#   kv_type 'dd' ; kv_press Escape
#   kv_press_each Escape k              # each key once the program waits again
#   kv_wait_screen '0 0' < expected-rows  # the whole screen, and the cursor
#   kv_finish
#
# Files of a test go in $KV_WORK, the program's working directory.

set -u

KV_ROWS=25
KV_COLUMNS=80
# Seconds to wait for a screen or an exit: sanitizer builds on a busy
# machine of two cores are slow, and a wait that holds ends at once.
KV_TIMEOUT=${KV_TIMEOUT:-60}
KV_SKIPPED=0
KV_SESSION=kv

kv_setup() {
  if [ $# -lt 2 ]; then
    echo "usage: $0 path-of-kavrin path-of-kavrin-plain" >&2
    exit 2
  fi
  KAVRIN=$(realpath "$1")
  KAVRIN_PLAIN=$(realpath "$2")
  command -v tmux > /dev/null || {
    echo "tmux is needed for the system tests" >&2
    exit 1
  }
  KV_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kavrin-system-XXXXXX")
  KV_WORK=$KV_DIR/work
  KV_CONTROL=$KV_DIR/control
  mkdir -p "$KV_WORK" "$KV_CONTROL"
  KV_SOCKET=kavrin-test-$$
  trap kv_cleanup EXIT
  # One server for the whole test: a server whose last session is killed
  # exits, in a race with the command that starts the next session.
  kv_tmux start-server \; set -s exit-empty off
  kv_write_runner
}

kv_tmux() {
  tmux -L "$KV_SOCKET" -f /dev/null "$@"
}

kv_cleanup() {
  kv_end_program
  kv_tmux kill-server > /dev/null 2>&1
  rm -rf "$KV_DIR"
}

# The pane runs this: it notes the terminal's mode before and after the
# program, the program's standard error and exit status, and then keeps the
# pane open so that the last screen can still be read.
kv_write_runner() {
  cat > "$KV_CONTROL/run" << 'EOF'
#!/bin/sh
control=$1
shift
stty -g > "$control/before"
echo $$ > "$control/runner.pid"
"$@" 2> "$control/stderr"
echo $? > "$control/status.part"
stty -g > "$control/after"
mv "$control/status.part" "$control/status"
exec sleep 100000
EOF
  chmod +x "$KV_CONTROL/run"
}

# Starts a program in a fresh terminal: leading NAME=value words set the
# environment; EXINIT, LINES, SHELL and COMSPEC are unset unless given.
kv_start() {
  kv_end_program
  kv_tmux kill-session -t "$KV_SESSION" > /dev/null 2>&1
  rm -f "$KV_CONTROL"/before "$KV_CONTROL"/after "$KV_CONTROL"/status "$KV_CONTROL"/stderr
  rm -f "$KV_CONTROL"/runner.pid
  kv_tmux set -g status off \; new-session -d -s "$KV_SESSION" -x "$KV_COLUMNS" -y "$KV_ROWS" \
    -c "$KV_WORK" "$KV_CONTROL/run" "$KV_CONTROL" \
    env -u EXINIT -u LINES -u SHELL -u COMSPEC TERM=xterm "$@"
}

# The screen as 25 rows, trailing blanks trimmed.
kv_screen() {
  kv_tmux capture-pane -p -t "$KV_SESSION"
}

# Row n (0 is the top row).
kv_row() {
  kv_screen | sed -n "$(($1 + 1))p"
}

# "row column" of the terminal cursor.
kv_cursor() {
  kv_tmux display -p -t "$KV_SESSION" '#{cursor_y} #{cursor_x}'
}

# Waits until `test` holds; false after the timeout.
kv_wait_for() {
  local deadline=$((SECONDS + KV_TIMEOUT))
  while ! "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

kv_row_is() {
  [ "$(kv_row "$1")" = "$2" ]
}

kv_screen_has() {
  kv_screen | grep -qF -- "$1"
}

kv_wait_row() {
  kv_wait_for kv_row_is "$1" "$2" || kv_fail "row $1 never became: $2"
}

kv_wait_text() {
  kv_wait_for kv_screen_has "$1" || kv_fail "the screen never showed: $1"
}

# Bytes the process has read so far, from any file.
kv_bytes_read() {
  sed -n 's/^rchar: //p' "/proc/$1/io" 2> /dev/null
}

# True when the process waits for a key: in poll or ppoll on two
# descriptors, the keyboard and the pipe that signals wake, with no time
# limit or until the rescue file's next rewrite is due; the wait for the
# rest of a sequence after an ESC looks at the keyboard alone (x86-64 system
# call numbers).
kv_awaits_key() {
  local call
  read -r -a call < "/proc/$1/syscall" 2> /dev/null || return 1
  case ${call[0]} in
    7 | 271) [ "${call[2]}" = 0x2 ] ;;
    *) return 1 ;;
  esac
}

# True once the process has read past `before` bytes and waits for the
# next key, or has ended.
kv_took_keys() {
  if [ ! -e "/proc/$1" ] || kv_has_exited; then return 0; fi
  local now
  now=$(kv_bytes_read "$1")
  [ -n "$now" ] && [ "$now" -gt "$2" ] && kv_awaits_key "$1"
}

# Keys by tmux name, one at a time, each once the program has taken the one
# before and waits for the next: an ESC then stands alone, as the decoder
# takes it when nothing follows it within its 25 ms.
kv_press_each() {
  local pid key before
  pid=$(kv_program_pid)
  if [ "$(uname -m)" != x86_64 ] || [ ! -r "/proc/$pid/syscall" ]; then
    kv_fail "cannot see what process $pid waits for: /proc/$pid/syscall on x86-64 is needed"
    return 1
  fi
  for key in "$@"; do
    before=$(kv_bytes_read "$pid")
    kv_press "$key"
    kv_wait_for kv_took_keys "$pid" "${before:-0}" || kv_fail "the program never took the key $key"
  done
}

# Literal text, as typed.
kv_type() {
  kv_tmux send-keys -t "$KV_SESSION" -l -- "$1"
}

# Keys by tmux name: Escape, Enter, Up, C-f, ...
kv_press() {
  kv_tmux send-keys -t "$KV_SESSION" "$@"
}

# The process id of the running program.
kv_program_pid() {
  ps -o pid= --ppid "$(cat "$KV_CONTROL/runner.pid")" | tr -d ' '
}

kv_has_exited() {
  [ -f "$KV_CONTROL/status" ]
}

# Ends the program of the last kv_start, when it still runs, and waits for
# its end; no test leaves one behind. Closing its terminal instead would end
# it in a race with its own exit: in a sanitizer build the leak check at the
# exit then waits forever for a stop that the hang-up's SIGCONT takes back,
# and the program spins.
kv_end_program() {
  [ -f "$KV_CONTROL/runner.pid" ] && ! kv_has_exited || return 0
  local pid
  pid=$(kv_program_pid)
  [ -n "$pid" ] && kill -s KILL "$pid" 2> /dev/null
  kv_wait_for kv_has_exited || kv_fail "the program did not end when killed"
}

# Waits for the program to end and prints its exit status.
kv_wait_exit() {
  if kv_wait_for kv_has_exited; then
    cat "$KV_CONTROL/status"
  else
    kv_fail "the program did not end"
    echo none
  fi
}

# What the program wrote to standard error.
kv_stderr() {
  cat "$KV_CONTROL/stderr" 2> /dev/null
}

# `stty -g` in the terminal before and after the program.
kv_mode_before() {
  cat "$KV_CONTROL/before"
}
kv_mode_after() {
  cat "$KV_CONTROL/after"
}

# A failure is noted in a file, so that one in a subshell (a pipeline, a
# command substitution) counts too.
kv_fail() {
  echo "FAIL: ${KV_CASE:-}: $1" >&2
  echo "$1" >> "$KV_DIR/failures"
}

kv_expect_eq() {
  local what=$1 actual=$2 expected=$3
  [ "$actual" = "$expected" ] && return 0
  kv_fail "$what"
  echo "  expected: $expected" >&2
  echo "  actual:   $actual" >&2
  return 1
}

# The screen and then the cursor's "row column", read in one step.
kv_screen_and_cursor() {
  kv_tmux capture-pane -p -t "$KV_SESSION" \; display -p -t "$KV_SESSION" '#{cursor_y} #{cursor_x}'
}

kv_shows_expected() {
  local now
  if [ -z "$KV_EXPECTED_CURSOR" ]; then
    [ "$(kv_screen)" = "$KV_EXPECTED" ]
    return
  fi
  now=$(kv_screen_and_cursor)
  # The screen without its trailing empty rows, as $(...) gives it.
  [ "${now##*$'\n'}" = "$KV_EXPECTED_CURSOR" ] && [ "$(echo "${now%$'\n'*}")" = "$KV_EXPECTED" ]
}

# Waits until the screen is the rows on standard input (25 of them, trailing
# blanks trimmed) and, when "row column" is given, the cursor is there too;
# shows both on a timeout. The terminal may get a screen in pieces, so no
# part of it tells that the rest has come.
kv_wait_screen() {
  KV_EXPECTED=$(sed 's/ *$//')
  KV_EXPECTED_CURSOR=${1:-}
  kv_wait_for kv_shows_expected && return 0
  kv_fail "the screen never became the expected one (expected | actual)"
  diff <(echo "$KV_EXPECTED") <(echo "$(kv_screen)") | sed 's/^/  /' >&2
  [ -n "$KV_EXPECTED_CURSOR" ] && echo "  cursor: expected $KV_EXPECTED_CURSOR, actual $(kv_cursor)" >&2
  return 1
}

# True when each row named holds its text: row text row text ...
kv_rows_are() {
  local rows
  mapfile -t rows < <(kv_screen)
  while [ $# -ge 2 ]; do
    [ "${rows[$1]:-}" = "$2" ] || return 1
    shift 2
  done
}

# Waits until all the rows named hold their texts at once.
kv_wait_rows() {
  kv_wait_for kv_rows_are "$@" && return 0
  kv_fail "the rows never became the expected ones"
  while [ $# -ge 2 ]; do
    kv_row_is "$1" "$2" || echo "  row $1: expected '$2', actual '$(kv_row "$1")'" >&2
    shift 2
  done
  return 1
}

# N rows holding "~" alone, as below the end of the text.
kv_tilde_rows() {
  local i
  for ((i = 0; i < $1; i++)); do echo '~'; done
}

# The screen of a short text: its rows, "~" below them down to row 23,
# then the message row.
kv_text_screen() {
  local message=$1 row
  shift
  for row in "$@"; do echo "$row"; done
  kv_tilde_rows $((24 - $#))
  echo "$message"
}

# A case this machine cannot run: said, counted, and told at the end.
kv_skip() {
  echo "SKIPPED: ${KV_CASE:-}: $1" >&2
  KV_SKIPPED=$((KV_SKIPPED + 1))
}

kv_finish() {
  if [ -s "$KV_DIR/failures" ]; then
    echo "$(wc -l < "$KV_DIR/failures") failure(s)" >&2
    exit 1
  fi
  if [ "$KV_SKIPPED" -gt 0 ]; then
    echo "all passed, $KV_SKIPPED case(s) skipped"
    return
  fi
  echo "all passed"
}
