#!/usr/bin/env bash
# A PostgreSQL 15 server for the tests, on 127.0.0.1:55432, data directory inside STATE_DIR.
#   postgres.sh start STATE_DIR   prints the export lines that tell the tests how to reach it
#   postgres.sh stop STATE_DIR
#   postgres.sh restart STATE_DIR   stops it (if it runs) and starts it again on the same data, as an
#                                   upgrade or a crash would: every client connection is cut
# TCP logins use a password (scram-sha-256), made afresh at every start. The database "ostrenda"
# holds the message store schema; tests make their own schemas inside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
action=${1:?start or stop}
state=${2:?state directory}
mkdir -p "$state"
state=$(cd "$state" && pwd)

port=$((55432 + ${TRALVIK_TEST_PORT_OFFSET:-0}))
# The tests do not need their commits on disk; TRALVIK_TEST_PG_FSYNC=on gives a server that
# flushes them, as a real one does, for the benchmarks that count commits.
fsync=${TRALVIK_TEST_PG_FSYNC:-off}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/pg_ctl" ] || { echo "postgres.sh: PostgreSQL server binaries not found" >&2; exit 1; }
data="$state/data"

# initdb refuses to run as root: the server runs as the postgres user, which must be able to
# reach its directory.
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$action" in
  start)
    if [ "$(id -u)" -eq 0 ]; then
      chown postgres: "$state"
      dir="$state"
      while [ "$dir" != / ]; do chmod o+x "$dir" 2>/dev/null || true; dir=$(dirname "$dir"); done
    fi
    password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    # A second login whose password holds what a connect string must carry safely.
    tricky="$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n');}{=x y"
    pwfile="$state/superuser.pw"
    (umask 077; od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$pwfile")
    [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
    rm -rf "$data"
    echo "$port" >"$state/port"
    as_pg "$bin/initdb" -D "$data" -U postgres --pwfile="$pwfile" -E UTF8 --locale=C \
      --auth-local=trust --auth-host=scram-sha-256 >"$state/initdb.log" 2>&1
    rm -f "$pwfile"
    as_pg "$bin/pg_ctl" -D "$data" -l "$state/server.log" -w -t 30 \
      -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories='$state' -c fsync=$fsync" \
      start >/dev/null
    # The superuser comes in over the private socket (trust); its TCP password is never used.
    "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$state" -p "$port" -U postgres -d postgres \
      -c "CREATE ROLE tralvik LOGIN PASSWORD '$password'" \
      -c "CREATE ROLE tralvik_login LOGIN PASSWORD '$tricky'" \
      -c "CREATE DATABASE ostrenda OWNER tralvik ENCODING 'UTF8'" >/dev/null
    PGPASSWORD=$password "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" \
      -U tralvik -d ostrenda -f "$root/store/schema/postgresql.sql" >/dev/null

    base="Driver=Tralvik PostgreSQL;Server=127.0.0.1;Port=$port;Database=ostrenda"
    cat >"$state/odbc.ini" <<INI
[Ostrenda]
Description = Tralvik test store on the test PostgreSQL server (no credentials: asked at login)
Driver      = Tralvik PostgreSQL
Servername  = 127.0.0.1
Port        = $port
Database    = ostrenda
INI
    chmod 644 "$state/odbc.ini"
    printf 'export TRALVIK_TEST_PG_CONNECT=%q\n' "$base;UID=tralvik;PWD={$password}"
    printf 'export TRALVIK_TEST_PG_NOLOGIN_CONNECT=%q\n' "$base"
    printf 'export TRALVIK_TEST_PG_USER=%q\n' tralvik
    printf 'export TRALVIK_TEST_PG_PASSWORD=%q\n' "$password"
    printf 'export TRALVIK_TEST_PG_ODBCINI=%q\n' "$state/odbc.ini"
    printf 'export TRALVIK_TEST_PG_TRICKY_USER=%q\n' tralvik_login
    printf 'export TRALVIK_TEST_PG_TRICKY_PASSWORD=%q\n' "$tricky"
    printf 'export TRALVIK_TEST_PG_STATE=%q\n' "$state"
    ;;
  restart)
    # The port it was started on, whatever the caller's offset.
    port=$(cat "$state/port" 2>/dev/null || echo "$port")
    if [ -f "$data/postmaster.pid" ]; then
      as_pg "$bin/pg_ctl" -D "$data" -m fast -w -t 30 stop >/dev/null || true
    fi
    as_pg "$bin/pg_ctl" -D "$data" -l "$state/server.log" -w -t 30 \
      -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories='$state' -c fsync=$fsync" \
      start >/dev/null
    ;;
  stop)
    if [ -f "$data/postmaster.pid" ]; then
      as_pg "$bin/pg_ctl" -D "$data" -m fast -w -t 30 stop >/dev/null || true
    fi
    ;;
  *) echo "usage: $0 start|stop|restart STATE_DIR" >&2; exit 2 ;;
esac
