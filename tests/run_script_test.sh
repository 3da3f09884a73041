#!/usr/bin/env bash
# Runs one script test: kxvm NAME.kxs, then
#   - standard output must equal NAME.out (when it exists),
#   - when NAME.err exists, standard error must contain each of its lines and
#     the exit status must be nonzero; otherwise the status must be 0.
# Optional NAME.args holds extra command-line arguments (one per line),
# NAME.in is fed to standard input, and NAME.env holds VARIABLE=value lines
# added to the environment of the run (a locale, for example).
# When NAME.notty exists the run has no controlling terminal (setsid), so
# questions a program would ask on /dev/tty get the answer of cancelling,
# whether or not the test runner itself has a terminal.
set -u
kxvm=$1
script=$2
base=${script%.kxs}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

args=()
[ -f "$base.args" ] && mapfile -t args < "$base.args"
input=/dev/null
[ -f "$base.in" ] && input=$base.in
environment=()
[ -f "$base.env" ] && mapfile -t environment < "$base.env"

detach=()
[ -f "$base.notty" ] && detach=(setsid -w)

(cd "$(dirname "$script")" && env "${environment[@]}" "${detach[@]}" "$kxvm" "$script" "${args[@]}" <"$input" >"$work/stdout" 2>"$work/stderr")
status=$?

fail=0
if [ -f "$base.out" ] && ! diff -u "$base.out" "$work/stdout"; then
  echo "FAIL: standard output differs from $base.out"
  fail=1
fi
if [ -f "$base.err" ]; then
  if [ "$status" -eq 0 ]; then
    echo "FAIL: expected a nonzero exit status"
    fail=1
  fi
  while IFS= read -r line || [ -n "$line" ]; do
    if ! grep -qF -- "$line" "$work/stderr"; then
      echo "FAIL: standard error lacks: $line"
      fail=1
    fi
  done < "$base.err"
elif [ "$status" -ne 0 ]; then
  echo "FAIL: exit status $status"
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  echo "--- standard error:"
  cat "$work/stderr"
fi
exit $fail
