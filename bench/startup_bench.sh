#!/usr/bin/env bash
# Reading a 1,000,000-line file (about 50 MB): kavrin FILE with no keys (the
# read, the first screen, the end of input) beside cat of the same file.
# Prints the median ratio of the times and kavrin's peak memory beside the
# file's size. Figures only: it never fails on them.
# Usage: bench/startup_bench.sh [KAVRIN]   (builds a release kavrin when none is given)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
file="$work/big.txt"
awk 'BEGIN {
  for (i = 1; i <= 1000000; i++) printf "%7d: the quick brown fox jumps over the dog\n", i
}' >"$file"
size=$(stat -c %s "$file")

runs=7

# Wall time of one run in microseconds.
run_us() {
  local start end
  start=$(date +%s%N)
  "$@" </dev/null >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median_us() {
  local times=()
  for _ in $(seq "$runs"); do times+=("$(run_us "$@")"); done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# Peak resident memory of a run in kilobytes.
peak_kb() {
  if [ -x /usr/bin/time ]; then
    { /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null || true; } | tail -1
  elif command -v python3 >/dev/null; then
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@" || echo 0
  else
    echo 0
  fi
}

cat "$file" >/dev/null # into the page cache for both
kavrin_us=$(median_us "$kavrin" "$file")
cat_us=$(median_us cat "$file")
kavrin_kb=$(peak_kb "$kavrin" "$file")

echo "median of $runs runs, 1,000,000 lines, $size bytes"
echo "cat FILE:                  $((cat_us / 1000)) ms"
echo "kavrin FILE < /dev/null:   $((kavrin_us / 1000)) ms"
awk -v k="$kavrin_us" -v c="$cat_us" -v m="$kavrin_kb" -v s="$size" 'BEGIN {
  printf "ratio to cat:              %.2f (goal: at most 5)\n", k / (c > 0 ? c : 1)
  if (m > 0) {
    printf "peak memory:               %.1f MB, %.2f times the file (goal: at most 2.5)\n",
      m / 1024, m * 1024 / s
  } else {
    print "peak memory:               not measured (no /usr/bin/time or python3)"
  }
}'
