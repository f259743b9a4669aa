#!/usr/bin/env bash
# kavrin.exe under wine with keys from a pipe and the screen into a file:
# the keys are taken byte by byte as they come, the screen's bytes go out
# unchanged (LF as CR LF), and the end of the keys ends the program.
set -u
kavrin=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/kavrin-pipe-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}

printf 'one\r\ntwo\r\n' > notes.txt
printf 'ddix\033:wq\r' | wine "$kavrin" notes.txt > screen.bytes 2> errors.txt
status=$?
[ "$status" -eq 0 ] || fail "exit status $status after :wq"
[ "$(od -c < notes.txt)" = "$(printf 'xtwo\r\n' | od -c)" ] || fail "written: $(od -c < notes.txt)"
grep -qF "$(printf '\033[2J')" screen.bytes || fail "the screen's sequences did not go out as they are"
grep -qF '"notes.txt" 1 lines, 5 characters' screen.bytes || fail "no write report"

printf 'x' | wine "$kavrin" notes.txt > /dev/null 2> errors.txt
status=$?
[ "$status" -eq 1 ] || fail "exit status $status at the end of the keys"
[ "$(tr -d '\r' < errors.txt)" = "kavrin: end of input" ] || fail "standard error: $(cat errors.txt)"
[ ! -e notes.txt.rescue ] || fail "a rescue file at the end of a pipe"

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
