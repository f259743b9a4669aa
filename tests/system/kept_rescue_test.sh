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
kv_expect_eq "nothing else made" "$(ls -A "$KV_WORK" | tr '\n' ' ')" "home notes.txt notes.txt.rescue "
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

# The forked process that rewrites the rescue file, once there is one; the
# wait looks often, as a rewrite of a few megabytes is soon over.
rewriter() {
  local deadline=$((SECONDS + KV_TIMEOUT)) child
  while [ "$SECONDS" -lt "$deadline" ]; do
    read -r child < "/proc/$1/task/$1/children" 2> /dev/null
    [ -n "$child" ] && echo "$child" && return 0
  done
  return 1
}

# Killed together while a rewrite is under way, the editor and its rewrite
# leave one whole snapshot, the one before or the new one, and nothing else.
KV_CASE="SIGKILL during a rewrite"
seq 1 1000000 > "$KV_WORK/notes.txt"
kv_start HOME="$KV_WORK/home" EXINIT='set noreturn' "$KAVRIN" notes.txt
kv_wait_row 0 '1'
kv_press_each x
before=$( (echo; seq 2 1000000) | md5sum)
snapshot_is() {
  [ -f "$rescue" ] && [ "$(md5sum < "$rescue")" = "$1" ]
}
kv_wait_for snapshot_is "$before" || kv_fail "no first snapshot"
editor=$(kv_program_pid)
kv_press_each j x
after=$( (echo; echo; seq 3 1000000) | md5sum)
if child=$(rewriter "$editor"); then
  kill -s KILL "$child" "$editor"
  kv_wait_exit > /dev/null
  snapshot_is "$before" || snapshot_is "$after" || kv_fail "the rescue file is no whole snapshot"
  kv_expect_eq "nothing else made" "$(ls -A "$KV_WORK" | tr '\n' ' ')" \
    "home notes.txt notes.txt.rescue "
else
  kv_fail "no rewrite began"
fi
rm -f "$rescue"

kv_finish
