#!/usr/bin/env bash
# Private database engines for the database tests, so that they run against
# real engines without touching any system-wide server or port.
#   servers.sh start DIR   start them under DIR; print KEY=value lines
#                          for the environment of the tests
#   servers.sh stop DIR    stop them and remove DIR
# PostgreSQL: its own cluster under DIR, reachable only through a Unix
# socket, with a user and database kxtest that log in by password (a wrong
# password is a real error there).  Printed as
#   KX_TEST_PG=host=SOCKETDIR;port=N;database=kxtest;user=kxtest;password=P
# Firebird: an embedded database file opened through the client library
# without a server; a private configuration root puts the engine in Classic
# mode so that several test processes may open the file at once.  Printed as
#   KX_TEST_FB=database=PATH;user=SYSDBA;password=P
#   FIREBIRD=ROOT  FIREBIRD_LOCK=LOCKDIR
# (the last two must be in the environment before the client library is
# first used; an embedded engine does not check passwords).
# An engine that cannot start prints nothing and says why on standard error;
# it does not keep the other from starting.  Every wait is bounded.
set -eu

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
dir=$2

pgbin=
for d in /usr/lib/postgresql/*/bin; do
  [ -x "$d/initdb" ] && pgbin=$d
done

# The user that owns the PostgreSQL cluster: initdb refuses root.
pg_owner() {
  if [ "$(id -u)" -eq 0 ]; then echo postgres; else id -un; fi
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

random_hex() { head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'; }

# A port number nobody listens on; with no TCP listener it only names the
# socket file, but a free one keeps the shared memory keys apart too.
free_port() {
  local port tries=0
  while [ $tries -lt 50 ]; do
    port=$((20000 + RANDOM % 30000))
    if ! ss -Hlnx 2>/dev/null | grep -q "\.s\.PGSQL\.$port\b" &&
       ! ss -Hltn 2>/dev/null | grep -q ":$port\b"; then
      echo "$port"; return 0
    fi
    tries=$((tries + 1))
  done
  return 1
}

start_pg() {
  [ -n "$pgbin" ] || { echo "PostgreSQL: initdb not found (package postgresql)" >&2; return 1; }
  local owner root
  owner=$(pg_owner)
  root=$dir/pg
  # The socket path must stay short (sun_path holds 107 bytes) and be
  # reachable by the owner; otherwise the cluster lives under /tmp and DIR
  # keeps a link to it.
  if [ ${#root} -gt 80 ] || ! as_owner test -x "$dir"; then
    root=$(mktemp -d /tmp/kxpg.XXXXXX)
    ln -s "$root" "$dir/pg"
  else
    mkdir "$root"
  fi
  mkdir "$root/run"
  [ "$owner" = "$(id -un)" ] || chown -R "$owner": "$root"
  chmod 700 "$root"

  local port password
  port=$(free_port) || { echo "PostgreSQL: no free port number" >&2; return 1; }
  password=$(random_hex 12)

  if ! as_owner timeout 60 "$pgbin/initdb" -D "$root/data" -U "$owner" -A peer --wal-segsize=1 \
        -E UTF8 --locale=C.UTF-8 >"$root/initdb.log" 2>&1; then
    echo "PostgreSQL: initdb failed:" >&2; tail -5 "$root/initdb.log" >&2; return 1
  fi
  as_owner sh -c "cat >> '$root/data/postgresql.conf'" <<EOF
listen_addresses = ''
unix_socket_directories = '$root/run'
port = $port
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 16MB
max_connections = 40
password_encryption = scram-sha-256
EOF
  # The owner administers through peer authentication; everyone else needs
  # the password.
  as_owner sh -c "cat > '$root/data/pg_hba.conf'" <<EOF
local all $owner peer
local all all scram-sha-256
EOF
  if ! as_owner timeout 40 "$pgbin/pg_ctl" -D "$root/data" -l "$root/server.log" \
        -w -t 30 start >/dev/null 2>&1; then
    echo "PostgreSQL: the server did not start:" >&2; tail -5 "$root/server.log" >&2; return 1
  fi
  local waited=0
  until "$pgbin/pg_isready" -q -h "$root/run" -p "$port"; do
    waited=$((waited + 1))
    if [ $waited -ge 60 ]; then
      echo "PostgreSQL: no answer within 30 s" >&2; return 1
    fi
    sleep 0.5
  done
  if ! as_owner timeout 30 "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$root/run" -p "$port" \
        -d postgres >"$root/setup.log" 2>&1 <<EOF
CREATE USER kxtest PASSWORD '$password';
CREATE DATABASE kxtest OWNER kxtest;
EOF
  then
    echo "PostgreSQL: creating user and database failed:" >&2; cat "$root/setup.log" >&2; return 1
  fi
  echo "KX_TEST_PG=host=$root/run;port=$port;database=kxtest;user=kxtest;password=$password"
}

stop_pg() {
  [ -e "$dir/pg" ] || return 0
  local root
  root=$(readlink -f "$dir/pg")
  if [ -f "$root/data/postmaster.pid" ] && [ -n "$pgbin" ]; then
    if ! as_owner timeout 40 "$pgbin/pg_ctl" -D "$root/data" -m fast -w -t 30 stop >/dev/null 2>&1; then
      local pid
      pid=$(head -1 "$root/data/postmaster.pid" 2>/dev/null || true)
      # Only when the number still belongs to this cluster's postmaster.
      if [ -n "$pid" ] && tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF -- "-D $root/data"; then
        echo "PostgreSQL: fast stop failed, killing $pid" >&2
        kill -KILL "$pid" 2>/dev/null || true
      fi
    fi
  fi
  case $root in
    /tmp/kxpg.*) rm -rf "$root" ;;
  esac
  rm -rf "$dir/pg"
}

start_fb() {
  if ! command -v isql-fb >/dev/null; then
    echo "Firebird: isql-fb not found (package firebird3.0-utils)" >&2; return 1
  fi
  local lib='' d
  for d in /usr/lib/*/firebird/3.0; do
    [ -e "$d/plugins/libEngine12.so" ] && lib=$d
  done
  if [ -z "$lib" ]; then
    echo "Firebird: no embedded engine (package firebird3.0-server-core)" >&2; return 1
  fi
  local root=$dir/fb
  mkdir -p "$root/conf" "$root/lock"
  # A configuration root of its own: the installed files, with a
  # firebird.conf that lets several processes share the database file.
  local f
  for f in "$lib"/*; do
    [ "$(basename "$f")" = firebird.conf ] || ln -s "$f" "$root/conf/"
  done
  printf 'ServerMode = Classic\n' > "$root/conf/firebird.conf"
  local db=$root/kxtest.fdb password=masterkey
  if ! FIREBIRD=$root/conf FIREBIRD_LOCK=$root/lock timeout 30 isql-fb -q \
        >"$root/setup.log" 2>&1 <<EOF
CREATE DATABASE '$db' USER 'SYSDBA' PASSWORD '$password' DEFAULT CHARACTER SET UTF8;
SELECT 1 FROM RDB\$DATABASE;
EOF
  then
    echo "Firebird: creating the database failed:" >&2; cat "$root/setup.log" >&2; return 1
  fi
  if [ ! -f "$db" ]; then
    echo "Firebird: no database file after creation:" >&2; cat "$root/setup.log" >&2; return 1
  fi
  echo "FIREBIRD=$root/conf"
  echo "FIREBIRD_LOCK=$root/lock"
  echo "KX_TEST_FB=database=$db;user=SYSDBA;password=$password"
}

case $cmd in
  start)
    [ ! -e "$dir" ] || "$0" stop "$dir"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # Each engine in a process of its own, where set -e still holds and
    # ends only that engine's start; a half-started one is taken down.
    if ! "$0" start-pg "$dir"; then
      echo "PostgreSQL: not available for the tests" >&2
      stop_pg
    fi
    if ! "$0" start-fb "$dir"; then
      echo "Firebird: not available for the tests" >&2
      rm -rf "$dir/fb"
    fi
    ;;
  start-pg) start_pg ;;
  start-fb) start_fb ;;
  stop)
    [ -e "$dir" ] || exit 0
    dir=$(cd "$dir" && pwd)
    stop_pg
    rm -rf "$dir"
    ;;
  *) usage ;;
esac
