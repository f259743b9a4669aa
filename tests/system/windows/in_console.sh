#!/usr/bin/env bash
# Runs a Windows program under wine in a console of its own (a terminal made
# by script), with its output in a log shown when it ends; exits with its
# status. A console is what the Windows layer's own tests draw on and read.
set -u
program=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/kavrin-console-XXXXXX")
trap 'rm -rf "$work"' EXIT
command=$(printf '%q ' wine "$program" "$@")
script -qec "$command >'$work/log' 2>&1; echo \$? >'$work/status'" /dev/null </dev/null >/dev/null
cat "$work/log"
exit "$(cat "$work/status" 2>/dev/null || echo 1)"
