#!/usr/bin/env bash
# A search for a word on the last line of a 1,000,000-line file, from the
# first line, beside grep -n of the same word on the same file. Keys come
# from a pipe: the search, then :q. A run with :q alone measures loading and
# leaving, so the search's own share is shown too. Then two searches whose
# backtracking explodes and that find nothing, each beside a run with :q
# alone on its file. Prints figures only.
# Usage: bench/search_bench.sh [KAVRIN]   (builds a release kavrin when none is given)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
file="$work/big.txt"
word=quetzalcoatl
awk -v word="$word" 'BEGIN {
  for (i = 1; i < 1000000; i++) printf "line %d of the generated text, nothing to find here\n", i
  printf "the last line holds the %s at last\n", word
}' >"$file"

runs=5

# Best wall time of a command over the runs, in milliseconds.
best_ms() {
  local best="" start end ms
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

search_run() { printf '/%s\n:q\n' "$word" | "$kavrin" "$file"; }
load_run() { printf ':q\n' | "$kavrin" "$file"; }
grep_run() { grep -n "$word" "$file"; }

# The search must land on the last line for the figures to mean anything.
found=$(printf '/%s\n:.=\n:q\n' "$word" | "$kavrin" "$file" 2>/dev/null | grep -ao 'line [0-9]*' |
  tail -1)
echo "kavrin after the search: $found (wanted line 1000000)"

search_ms=$(best_ms search_run)
load_ms=$(best_ms load_run)
grep_ms=$(best_ms grep_run)
only_ms=$((search_ms - load_ms))
[ "$only_ms" -ge 0 ] || only_ms=0
floor=$((grep_ms > 0 ? grep_ms : 1))

echo "best of $runs runs, 1,000,000 lines"
echo "grep -n:                 ${grep_ms} ms"
echo "kavrin, search and :q:   ${search_ms} ms"
echo "kavrin, :q alone:        ${load_ms} ms"
echo "kavrin, the search:      ${only_ms} ms"
awk -v s="$search_ms" -v o="$only_ms" -v g="$floor" 'BEGIN {
  printf "ratio to grep, whole run: %.2f\n", s / g
  printf "ratio to grep, search:    %.2f (goal: at most 3)\n", o / g
}'

# Patterns whose backtracking explodes: each line tried from every start with
# every way to share its bytes between the stars, unless states are kept.
# Measured when the matcher began to keep the states it passed after a few
# hundred steps of a line's work, across all its starts, and to pass over
# runs and hopeless counts in one stride (the search's own share, best of 5
# on a machine shared with other builds):
#   20,000 lines of 30 a, 14 stars:  1262 ms before, 217 ms after
#   200 lines of 1,000 a, 6 stars:   2763 ms before,  29 ms after
backtracking() {
  local name=$1 lines=$2 width=$3 pattern=$4
  local text="$work/$name.txt"
  awk -v n="$lines" -v w="$width" 'BEGIN {
    line = sprintf("%*s", w, ""); gsub(/ /, "a", line)
    for (i = 0; i < n; i++) print line
  }' >"$text"
  local message
  message=$(printf '/%s\n:q\n' "$pattern" | "$kavrin" "$text" 2>/dev/null |
    grep -ao 'Pattern not found\|pattern too complex' | head -1 || true)
  local whole load
  whole=$(best_ms sh -c "printf '/%s\\n:q\\n' '$pattern' | '$kavrin' '$text'")
  load=$(best_ms sh -c "printf ':q\\n' | '$kavrin' '$text'")
  local only=$((whole - load))
  [ "$only" -ge 0 ] || only=0
  printf '%-40s %6d lines of %5d a: %6d ms (%s)\n' "/$pattern" "$lines" "$width" "$only" \
    "${message:-no message}"
}
echo "searches that backtrack, the search's own share, best of $runs runs"
backtracking short 20000 30 'a*a*a*a*a*a*a*a*a*a*a*a*a*a*[bc]'
backtracking long 200 1000 'a*a*a*a*a*a*[bc]'
