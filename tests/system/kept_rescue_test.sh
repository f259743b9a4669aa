#!/usr/bin/env bash
# Unsaved text is on the disk a moment after the typing stops: a kill that
# no program can act on (SIGKILL) loses none of it; an ending signal puts
# the final text over the same file; a write, a forced quit and an ordinary
# end leave no rescue file.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

rescue=$KV_WORK/notes.txt.rescue

# True when the file holds exactly these bytes (as `od -c` shows them).
holds() {
  [ -f "$1" ] && [ "$(od -c < "$1")" = "$2" ]
}

gone() {
  [ ! -e "$1" ]
}

# The editor on notes.txt with a new first line typed.
start_and_change() {
  printf 'one\ntwo\n' > "$KV_WORK/notes.txt"
  kv_start HOME="$KV_WORK/home" EXINIT='set noreturn' "$KAVRIN" notes.txt
  kv_wait_row 0 'one'
  kv_press_each O
  kv_type 'zero'
  kv_press_each Escape
  kv_wait_row 0 'zero'
}

mkdir -p "$KV_WORK/home"
changed=$(printf 'zero\none\ntwo\n' | od -c)

KV_CASE="SIGKILL after a pause"
start_and_change
kv_wait_for holds "$rescue" "$changed" || kv_fail "no rescue file holds the whole buffer"
kill -s KILL "$(kv_program_pid)"
kv_expect_eq "exit status" "$(kv_wait_exit)" 137
kv_expect_eq "rescued bytes" "$(od -c < "$rescue")" "$changed"
kv_expect_eq "file untouched" "$(cat "$KV_WORK/notes.txt")" "$(printf 'one\ntwo')"
rm -f "$rescue"

KV_CASE="an ending signal after a pause"
start_and_change
kv_wait_for holds "$rescue" "$changed" || kv_fail "no rescue file holds the whole buffer"
kv_type 'x'
kv_wait_row 0 'zer'
kill -s TERM "$(kv_program_pid)"
kv_expect_eq "exit status" "$(kv_wait_exit)" 143
kv_expect_eq "the final text over the same file" "$(od -c < "$rescue")" \
  "$(printf 'zer\none\ntwo\n' | od -c)"
kv_expect_eq "no second file" "$(ls "$KV_WORK" | grep -c rescue)" 1
rm -f "$rescue"

for way in ':w' ':q!' 'ZZ'; do
  KV_CASE="$way after a pause"
  start_and_change
  kv_wait_for holds "$rescue" "$changed" || kv_fail "no rescue file holds the whole buffer"
  kv_type "$way"
  [ "$way" != ZZ ] && kv_press Enter
  if [ "$way" = ':w' ]; then
    kv_wait_row 24 '"notes.txt" 3 lines, 13 characters'
    kv_wait_for gone "$rescue" || kv_fail "the rescue file stays after the write"
    kv_type ':q'
    kv_press Enter
  fi
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
  gone "$rescue" || kv_fail "a rescue file is left"
  rm -f "$rescue"
done

kv_finish
