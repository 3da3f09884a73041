#!/usr/bin/env bash
# Smoke check of the private engines that servers.sh started:
#   servers_up.sh ENVFILE pg|fb
# pg: the kxtest user gets an answer to a select with its password, and a
#     wrong password is refused (a test of login errors relies on that).
# fb: the database answers a select, also while another process has it
#     open (the tests may run in parallel).
# Exits 77 (skipped) when the engine is not in ENVFILE.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 ENVFILE pg|fb" >&2; exit 2; }
envfile=$1
engine=$2

# The values hold semicolons: read the lines, never source them.
while IFS= read -r line; do
  case $line in
    *=*) export "${line%%=*}=${line#*=}" ;;
  esac
done < "$envfile"

# field CONNSTRING KEY: the value of KEY in a key=value;... string
field() { tr ';' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

case $engine in
  pg)
    if [ -z "${KX_TEST_PG:-}" ]; then echo "PostgreSQL did not start" >&2; exit 77; fi
    c=$KX_TEST_PG
    args=(-X -At -h "$(field "$c" host)" -p "$(field "$c" port)"
          -U "$(field "$c" user)" -d "$(field "$c" database)")
    out=$(PGPASSWORD=$(field "$c" password) timeout 20 psql "${args[@]}" -c 'select 1') ||
      { echo "no answer with the right password" >&2; exit 1; }
    [ "$out" = 1 ] || { echo "select 1 gave '$out'" >&2; exit 1; }
    if err=$(PGPASSWORD=not-the-password timeout 20 psql "${args[@]}" -c 'select 1' 2>&1); then
      echo "a wrong password was accepted" >&2; exit 1
    fi
    grep -q 'password authentication failed' <<<"$err" ||
      { echo "unexpected error for a wrong password: $err" >&2; exit 1; }
    ;;
  fb)
    if [ -z "${KX_TEST_FB:-}" ]; then echo "Firebird did not start" >&2; exit 77; fi
    c=$KX_TEST_FB
    fbsql() {
      timeout 20 isql-fb -q -u "$(field "$c" user)" -p "$(field "$c" password)" "$(field "$c" database)"
    }
    # shellcheck disable=SC2016 # a table name, not an expansion
    query='select 1 from rdb$database;'
    # One session stays open while the second one runs.
    { sleep 2; echo "$query"; } | fbsql >/dev/null &
    holder=$!
    sleep 0.5
    if ! out=$(echo "$query" | fbsql 2>&1); then
      echo "a second session failed: $out" >&2; exit 1
    fi
    wait "$holder" || { echo "the first session failed" >&2; exit 1; }
    [ "$(tr -d ' \n=' <<<"$out")" = CONSTANT1 ] || { echo "select 1 gave: $out" >&2; exit 1; }
    ;;
  *) echo "unknown engine $engine" >&2; exit 2 ;;
esac
