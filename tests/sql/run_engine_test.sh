#!/usr/bin/env bash
# Runs a database test script against one engine:
#   run_engine_test.sh ENVFILE ENGINE KXVM SCRIPT
# ENGINE sqlite (a file in a temporary directory), pg or fb (from ENVFILE,
# written by servers.sh).  The connection string goes to the script in a
# file of its own (never on the command line); standard output must equal
# SCRIPT.out and standard error must stay empty.  Exits 77 (skipped) when
# the engine did not start.
set -u
[ $# -eq 4 ] || { echo "usage: $0 ENVFILE sqlite|pg|fb KXVM SCRIPT" >&2; exit 2; }
envfile=$1 engine=$2 kxvm=$3 script=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The values hold semicolons: read the lines, never source them.
if [ -f "$envfile" ]; then
  while IFS= read -r line; do
    case $line in *=*) export "${line%%=*}=${line#*=}" ;; esac
  done < "$envfile"
fi
case $engine in
  sqlite) connection="Provider=SQLite;Data Source=$work/test.db" ;;
  pg) [ -n "${KX_TEST_PG:-}" ] || { echo "PostgreSQL did not start" >&2; exit 77; }
      connection="Provider=PostgreSQL;$KX_TEST_PG" ;;
  fb) [ -n "${KX_TEST_FB:-}" ] || { echo "Firebird did not start" >&2; exit 77; }
      connection="Provider=Firebird;$KX_TEST_FB" ;;
  *) echo "unknown engine $engine" >&2; exit 2 ;;
esac
(umask 077 && printf '%s\n' "$connection" > "$work/connection")

base=${script%.kxs}
expected=$base.out
[ -f "$base.$engine.out" ] && expected=$base.$engine.out
timeout 120 "$kxvm" "$script" "$work/connection" > "$work/stdout" 2> "$work/stderr"
status=$?
fail=0
diff -u "$expected" "$work/stdout" || { echo "FAIL: standard output differs from $expected"; fail=1; }
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; fail=1; }
if [ -s "$work/stderr" ]; then
  echo "FAIL: standard error is not empty:"
  cat "$work/stderr"
  fail=1
fi
exit $fail
