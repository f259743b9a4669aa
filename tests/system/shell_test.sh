#!/usr/bin/env bash
# The shell escape in a real terminal: :sh runs the program SHELL names with
# the terminal in its own mode, waits for RETURN, redraws the screen, and
# puts the terminal back in raw mode.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
kv_setup "$@"

# The program :sh runs: it reports whether the terminal is line-buffered.
cat > "$KV_WORK/greet" << 'EOF_GREET'
#!/bin/sh
echo "hello from the shell"
stty -a </dev/tty | tr ' ;' '\n\n' | grep -x -- '-*icanon' | sed 's/^/mode: /'
EOF_GREET
chmod +x "$KV_WORK/greet"

# The shell's lines and the prompt after them, all on the screen.
shell_done() {
  local screen
  screen=$(kv_screen)
  grep -qx 'hello from the shell' <<< "$screen" && grep -qx 'mode: icanon' <<< "$screen" &&
    grep -qx 'Press RETURN to continue' <<< "$screen"
}

for program in "$KAVRIN" "$KAVRIN_PLAIN"; do
  KV_CASE=$(basename "$program")
  printf 'first line\nsecond line\n' > "$KV_WORK/notes.txt"
  kv_start SHELL="$KV_WORK/greet" "$program" notes.txt
  kv_wait_text '"notes.txt" 2 lines'

  kv_type ':sh'
  kv_press Enter
  kv_wait_for shell_done ||
    kv_fail "no shell line, its terminal's own mode (icanon) and prompt: $(kv_screen)"

  kv_press Enter
  kv_text_screen '' 'first line' 'second line' | kv_wait_screen '0 0'

  # Raw mode again: x deletes at once, without RETURN and without an echo.
  kv_type 'x'
  kv_text_screen '' 'irst line' 'second line' | kv_wait_screen '0 0'

  kv_type ':q!'
  kv_press Enter
  kv_expect_eq "exit status" "$(kv_wait_exit)" 0
  kv_expect_eq "terminal mode" "$(kv_mode_after)" "$(kv_mode_before)"
done

kv_finish
