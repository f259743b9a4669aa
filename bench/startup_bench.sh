#!/usr/bin/env bash
# Opening a 1,000,000-line file: kavrin FILE with no keys (the read, the
# first screen, the end of input) beside wc -l of the same file, for LF and
# for CR LF line ends; kavrin's peak memory beside the file's size; the page
# faults of one run; and :w of the LF file (its fsync included) beside cp of
# it, and beside cp with an fsync of the copy. Every time is the
# median of interleaved runs. Figures only: it never fails on them.
# Usage: bench/startup_bench.sh [KAVRIN]   (builds a release kavrin when none is given)
#        RUNS=N sets the runs per figure (at least 11).
set -euo pipefail

source "$(dirname "$0")/lib.sh"
runs=${RUNS:-11}
[ "$runs" -ge 11 ] || runs=11

lf="$work/lf.txt"
crlf="$work/crlf.txt"
awk 'BEGIN {
  for (i = 1; i <= 1000000; i++) printf "%7d: the quick brown fox jumps over the dog\n", i
}' >"$lf"
awk '{ printf "%s\r\n", $0 }' "$lf" >"$crlf"
lf_size=$(stat -c %s "$lf")
crlf_size=$(stat -c %s "$crlf")
printf ':w %s\n:q\n' "$work/written.txt" >"$work/write.keys"
printf ':q\n' >"$work/quit.keys"

# Wall time of one run in microseconds; standard input from $input.
input=/dev/null
run_us() {
  local start end
  start=$(date +%s%N)
  "$@" <"$input" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() {
  sort -n | sed -n "$(((runs + 1) / 2))p"
}

# One column of times per command, the commands taking turns in each round.
declare -A times
measure() {
  local name
  for _ in $(seq "$runs"); do
    for name in "$@"; do
      rm -f "$work/written.txt" "$work/written.bak" "$work/copy.txt"
      case $name in
      kavrin_lf) t=$(run_us "$kavrin" "$lf") ;;
      kavrin_crlf) t=$(run_us "$kavrin" "$crlf") ;;
      wc_lf) t=$(run_us wc -l "$lf") ;;
      wc_crlf) t=$(run_us wc -l "$crlf") ;;
      quit) t=$(input="$work/quit.keys" run_us "$kavrin" "$lf") ;;
      write) t=$(input="$work/write.keys" run_us "$kavrin" "$lf") ;;
      cp) t=$(run_us cp "$lf" "$work/copy.txt") ;;
      cp_sync) t=$(run_us sh -c 'cp "$1" "$2" && sync "$2"' sh "$lf" "$work/copy.txt") ;;
      esac
      times[$name]+="$t "
    done
  done
}

median_of() {
  printf '%s\n' ${times[$1]} | median
}

# Peak resident memory of a run in kilobytes.
peak_kb() {
  if [ -x /usr/bin/time ]; then
    { /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null || true; } | tail -1
  else
    echo 0
  fi
}

# Page faults of one run, and what counted them.
faults() {
  local n
  if command -v perf >/dev/null &&
    n=$({ perf stat -x, -e page-faults "$@" </dev/null 2>&1 >/dev/null || true; } |
      grep page-faults | cut -d, -f1) &&
    [ -n "$n" ] && [ "$n" -eq "$n" ] 2>/dev/null; then
    echo "$n (perf stat)"
  elif [ -x /usr/bin/time ]; then
    echo "$({ /usr/bin/time -f %R "$@" </dev/null 2>&1 >/dev/null || true; } | tail -1) (minor, /usr/bin/time)"
  else
    echo "not measured"
  fi
}

cat "$lf" "$crlf" >/dev/null # into the page cache for every command
measure kavrin_lf wc_lf kavrin_crlf wc_crlf
measure quit write cp cp_sync

kavrin_lf_us=$(median_of kavrin_lf)
kavrin_crlf_us=$(median_of kavrin_crlf)
wc_lf_us=$(median_of wc_lf)
wc_crlf_us=$(median_of wc_crlf)
write_us=$(($(median_of write) - $(median_of quit)))
cp_us=$(median_of cp)
cp_sync_us=$(median_of cp_sync)
lf_kb=$(peak_kb "$kavrin" "$lf")
crlf_kb=$(peak_kb "$kavrin" "$crlf")

echo "medians of $runs interleaved runs; 1,000,000 lines: LF $lf_size bytes, CR LF $crlf_size bytes"
awk -v klf="$kavrin_lf_us" -v kcr="$kavrin_crlf_us" -v wlf="$wc_lf_us" -v wcr="$wc_crlf_us" \
  -v w="$write_us" -v c="$cp_us" -v cs="$cp_sync_us" -v mlf="$lf_kb" -v mcr="$crlf_kb" \
  -v slf="$lf_size" -v scr="$crlf_size" 'function ratio(a, b) { return a / (b > 0 ? b : 1) }
BEGIN {
  printf "LF file:    kavrin %6.1f ms   wc -l %6.1f ms   ratio %.2f (goal: at most 4)\n",
    klf / 1000, wlf / 1000, ratio(klf, wlf)
  printf "CR LF file: kavrin %6.1f ms   wc -l %6.1f ms   ratio %.2f (goal: at most 5)\n",
    kcr / 1000, wcr / 1000, ratio(kcr, wcr)
  if (mlf > 0) {
    printf "peak memory, LF file:    %6.1f MB, %.2f times the file (goal: at most 1.7)\n",
      mlf / 1024, mlf * 1024 / slf
    printf "peak memory, CR LF file: %6.1f MB, %.2f times the file\n", mcr / 1024, mcr * 1024 / scr
  } else {
    print "peak memory: not measured (no /usr/bin/time)"
  }
  printf ":w of the LF file %6.1f ms (fsync included)   cp %6.1f ms   ratio %.2f\n",
    w / 1000, c / 1000, ratio(w, c)
  printf "                                          cp and fsync %6.1f ms   ratio %.2f\n",
    cs / 1000, ratio(w, cs)
}'
echo "page faults of one run, LF file: $(faults "$kavrin" "$lf")"
