#!/usr/bin/env bash
# Unsaved text survives a hang-up or a termination: it goes to a new rescue
# file beside the file, or in $HOME when that directory takes no new file,
# and the terminal is left as it was found.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

# ESC counts as a key of its own only when nothing follows it at once.
press() {
  kv_press_each "$@"
}

# Starts the editor on $1 (with HOME for its rescue), types a new first
# line unless $2 is "unchanged", and sends the signal $3.
edit_and_signal() {
  local file=$1 change=$2 signal=$3
  kv_start HOME="$KV_WORK/home" EXINIT='set noreturn' "$KAVRIN" "$file"
  kv_wait_row 0 'one'
  if [ "$change" != unchanged ]; then
    press O
    kv_type 'zero'
    press Escape
    kv_wait_row 0 'zero'
  fi
  kill -s "$signal" "$(kv_program_pid)"
  kv_expect_eq "exit status" "$(kv_wait_exit)" "$((128 + $(kill -l "$signal")))"
  kv_expect_eq "terminal mode" "$(kv_mode_after)" "$(kv_mode_before)"
}

# The program's own line: the shell that ran it may name the signal after.
first_error() {
  kv_stderr | grep '^kavrin' | head -1
}

mkdir -p "$KV_WORK/home"
# The rescue file has the line ends a write would give: LF with noreturn.
expected=$(printf 'zero\none\ntwo\n' | od -c)

for signal in HUP TERM; do
  KV_CASE="SIG$signal with changes"
  rm -f "$KV_WORK"/notes.txt.rescue*
  printf 'one\ntwo\n' > "$KV_WORK/notes.txt"
  edit_and_signal notes.txt changed "$signal"
  kv_expect_eq "rescued bytes" "$(od -c < "$KV_WORK/notes.txt.rescue")" "$expected"
  kv_expect_eq "file untouched" "$(cat "$KV_WORK/notes.txt")" "$(printf 'one\ntwo')"
  kv_expect_eq "standard error" "$(first_error)" \
    "kavrin: unsaved changes written to notes.txt.rescue"
done

KV_CASE="no changes"
rm -f "$KV_WORK"/notes.txt.rescue*
edit_and_signal notes.txt unchanged HUP
[ -e "$KV_WORK/notes.txt.rescue" ] && kv_fail "a rescue file without changes"
kv_expect_eq "standard error" "$(first_error)" ""

KV_CASE="a taken name"
printf 'older\n' > "$KV_WORK/notes.txt.rescue"
edit_and_signal notes.txt changed TERM
kv_expect_eq "older rescue kept" "$(cat "$KV_WORK/notes.txt.rescue")" "older"
kv_expect_eq "rescued bytes" "$(od -c < "$KV_WORK/notes.txt.rescue1")" "$expected"
kv_expect_eq "standard error" "$(first_error)" \
  "kavrin: unsaved changes written to notes.txt.rescue1"

# A directory that takes no new file even from root.
KV_CASE="a directory that refuses"
if [ -r /proc/version ]; then
  kv_start HOME="$KV_WORK/home" EXINIT='set noreturn' "$KAVRIN" /proc/version
  kv_wait_text '"/proc/version"'
  press O
  kv_type 'zero'
  press Escape
  kv_wait_row 0 'zero'
  kill -s HUP "$(kv_program_pid)"
  kv_expect_eq "exit status" "$(kv_wait_exit)" 129
  kv_expect_eq "rescued bytes" "$(od -c < "$KV_WORK/home/version.rescue")" \
    "$( (printf 'zero\n'; cat /proc/version) | od -c)"
  kv_expect_eq "standard error" "$(first_error)" \
    "kavrin: unsaved changes written to $KV_WORK/home/version.rescue"
else
  kv_skip "/proc/version cannot be read here"
fi

kv_finish
