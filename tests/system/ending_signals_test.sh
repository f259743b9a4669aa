#!/usr/bin/env bash
# Every signal that ends the program rescues unsaved text first and then
# ends it by that signal; a crash rescues it from its handler; a read or a
# write that blocks or never ends gives way to the signal, the rescue file
# holding the buffer as it was before that command.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

printf 'one\ntwo\n' > "$KV_WORK/notes.txt"
mkfifo "$KV_WORK/pipe"

# The program's own line: the shell that ran it may name the signal after.
first_error() {
  kv_stderr | grep '^kavrin' | head -1
}

# Starts the editor on notes.txt (with more environment first when given)
# and deletes the first character, unless $1 is "unchanged".
start_editing() {
  local change=$1
  shift
  rm -f "$KV_WORK"/notes.txt.rescue*
  kv_start "$@" EXINIT='set noreturn' "$KAVRIN" notes.txt
  kv_wait_row 24 '"notes.txt" 2 lines, 8 characters'
  [ "$change" = unchanged ] && return
  kv_type 'x'
  kv_wait_row 0 'ne'
}

# Sends the signal and checks the way out: the exit by that signal, the
# terminal as found, and the rescue file (none for "unchanged").
end_by() {
  local signal=$1 change=$2
  kill -s "$signal" "$(kv_program_pid)"
  kv_expect_eq "exit status" "$(kv_wait_exit)" "$((128 + $(kill -l "$signal")))"
  kv_expect_eq "terminal mode" "$(kv_mode_after)" "$(kv_mode_before)"
  if [ "$change" = unchanged ]; then
    [ -e "$KV_WORK/notes.txt.rescue" ] && kv_fail "a rescue file without changes"
    kv_expect_eq "standard error" "$(first_error)" ""
    return
  fi
  kv_expect_eq "rescued bytes" "$(od -c < "$KV_WORK/notes.txt.rescue")" \
    "$(printf 'ne\ntwo\n' | od -c)"
  kv_expect_eq "standard error" "$(first_error)" \
    "kavrin: unsaved changes written to notes.txt.rescue"
}

for signal in QUIT INT USR1 USR2 PIPE ALRM XCPU VTALRM PROF RTMIN RTMAX; do
  for change in changed unchanged; do
    KV_CASE="SIG$signal $change"
    start_editing "$change"
    end_by "$signal" "$change"
  done
done

# The handler of a fault writes the file itself; the sanitizer of a test
# build must not take the signal first.
KV_CASE="SIGSEGV changed"
start_editing changed ASAN_OPTIONS=handle_segv=0
end_by SEGV changed

# The state of the editor's process, as the kernel tells it: the function
# it waits in matches the pattern.
waits_in() {
  # shellcheck disable=SC2053 # a pattern
  [[ "$(cat "/proc/$(kv_program_pid)/wchan" 2> /dev/null)" == $1 ]]
}

bytes_read_over() {
  local read
  read=$(sed -n 's/^rchar: //p' "/proc/$(kv_program_pid)/io" 2> /dev/null)
  [ "${read:-0}" -gt "$1" ]
}

KV_CASE=":r of a FIFO with no writer"
start_editing changed
kv_type ':r pipe'
kv_press Enter
kv_wait_for waits_in wait_for_partner || kv_fail "the read never waited for a writer"
end_by TERM changed

KV_CASE=":r of an endless FIFO"
start_editing changed
yes 'an endless line' > "$KV_WORK/pipe" &
feeder=$!
kv_type ':r pipe'
kv_press Enter
kv_wait_for bytes_read_over 8000000 || kv_fail "the read never took the endless lines"
end_by TERM changed
# The feeder ends when the FIFO loses its reader.
wait "$feeder" 2> /dev/null

KV_CASE=":w to a FIFO nobody reads"
# More than the FIFO holds: the write waits for a reader that never reads.
for ((i = 0; i < 3000; i++)); do echo "line $i of a file larger than the FIFO can hold"; done \
  > "$KV_WORK/large.txt"
rm -f "$KV_WORK"/large.txt.rescue*
exec 3<> "$KV_WORK/pipe"
kv_start EXINIT='set noreturn' "$KAVRIN" large.txt
kv_wait_text '"large.txt" 3000 lines'
kv_type 'x'
kv_wait_row 0 'ine 0 of a file larger than the FIFO can hold'
# A write to another name may be refused once; the second one writes.
kv_type ':w pipe'
kv_press Enter
kv_type ':w pipe'
kv_press Enter
kv_wait_for waits_in '*pipe_write' || kv_fail "the write never blocked"
kill -s TERM "$(kv_program_pid)"
kv_expect_eq "exit status" "$(kv_wait_exit)" 143
kv_expect_eq "terminal mode" "$(kv_mode_after)" "$(kv_mode_before)"
kv_expect_eq "rescued bytes" "$(cksum < "$KV_WORK/large.txt.rescue")" \
  "$(sed '1s/^l//' "$KV_WORK/large.txt" | cksum)"
exec 3<&-

kv_finish
