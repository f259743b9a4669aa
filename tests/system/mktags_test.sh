#!/usr/bin/env bash
# scripts/mktags with the machine's ctags on a small C file whose functions
# take arguments: every locator is rewritten so that kavrin -t lands on the
# line that defines the function. Keys come from a pipe: ":.=" shows the
# cursor's line number, ":q" leaves.
# Usage: mktags_test.sh KAVRIN KAVRIN_PLAIN
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
full=$(realpath "$1")
plain=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v ctags >/dev/null || fail "ctags is not installed (scripts/test installs it)"

cd "$work"
cat >demo.c <<'EOF'
#include <stdio.h>
/* a comment with a / in it */
static int add(int a, int b) { return a + b; }
int *lookup(const char *name, int (*cmp)(const char *, const char *)) { return 0; }
double scale(double x, double y) /* x/y */ { return x / y; }
char *pick(char *a, char *b) { return a ? a : b; } /* [a-b] $x ^y a.b mail@host */
int main(int argc, char **argv)
{
  printf("%d\n", add(argc, 2));
  return 0;
}
int very_long_function_name(int alpha, int beta, int gamma, int delta, int epsilon, int zeta) { return 0; }
EOF

"$root/scripts/mktags" demo.c
[ -f tags ] || fail "mktags made no tags file"

expect_line() {
  local tag=$1 locator=$2
  grep -qxF "$(printf '%s\tdemo.c\t%s' "$tag" "$locator")" tags ||
    fail "tags line for $tag: wanted $locator, have: $(grep "^$tag	" tags)"
}
expect_line main '/^int main\(int argc, char \*\*argv\)$/'
expect_line add '/^static int add\(int a, int b\) { return a \+ b; }$/'
expect_line scale '/^double scale\(double x, double y\) \/\* x\/y \*\/ { return x \/ y; }$/'

# The line kavrin's cursor is on after -t TAG, or what went wrong.
line_after_tag() {
  local program=$1 tag=$2 output
  output=$(printf ':.=\n:q\n' | env -u EXINIT -u LINES -u COMSPEC "$program" -t "$tag" 2>&1) || true
  case $output in
    *"Pattern not found"* | *"Invalid search string"* | *"tag not found"*)
      echo "error"
      return
      ;;
  esac
  grep -ao 'line [0-9]*' <<<"$output" | tail -1 | cut -d' ' -f2
}

for program in "$full" "$plain"; do
  for case in add:3 lookup:4 scale:5 pick:6 main:7 very_long_function_name:12; do
    tag=${case%%:*}
    want=${case##*:}
    got=$(line_after_tag "$program" "$tag")
    [ "$got" = "$want" ] || fail "$(basename "$program") -t $tag: line $got, wanted $want"
  done
done

echo "mktags: every tag found"
