#!/usr/bin/env bash
# The manual page renders without a single warning, and installing a build
# puts it where man looks for it.
# Usage: manual_test.sh KAVRIN KAVRIN_PLAIN
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
page="$root/doc/kavrin.1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ $# -ge 1 ] || fail "usage: $0 path-of-kavrin path-of-kavrin-plain"
command -v groff >/dev/null || fail "groff is needed to check the manual page"

# -ww turns on every warning; -z formats without output, so anything
# printed at all is a complaint about the page.
groff -man -ww -z "$page" >"$work/groff.out" 2>&1 || fail "groff failed: $(cat "$work/groff.out")"
[ ! -s "$work/groff.out" ] || fail "groff warns about the page:
$(cat "$work/groff.out")"

# The programs lie at the top of their build tree.
build=$(dirname "$(realpath "$1")")
if [ -f "$build/cmake_install.cmake" ] && command -v cmake >/dev/null; then
  cmake --install "$build" --prefix "$work/prefix" >"$work/install.out" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.out")"
  cmp -s "$page" "$work/prefix/share/man/man1/kavrin.1" ||
    fail "cmake --install did not put the manual page in share/man/man1"
else
  echo "no install script beside $1: install check skipped"
fi
echo "manual page checked"
