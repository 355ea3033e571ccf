#!/usr/bin/env bash
# Dovecot for the mail tests, on 127.0.0.1: IMAP with STARTTLS on 51143 and IMAPS on 51993.
#   dovecot.sh start STATE_DIR   prints the export lines that tell the tests how to reach it
#   dovecot.sh stop STATE_DIR
# A test certificate authority and a server certificate for 127.0.0.1 and localhost are made at
# every start, and one passwd-file user "tralvik" (uid 65534: Dovecot refuses uid 0) with a
# Maildir and a fresh password, kept in a file that only its owner may read.
set -euo pipefail
action=${1:?start or stop}
state=${2:?state directory}
mkdir -p "$state"
state=$(cd "$state" && pwd)

imap_port=51143
imaps_port=51993
mail_uid=65534
mail_gid=65534

stop_server() {
  local pidfile="$state/run/master.pid"
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || true
  # A new Dovecot cannot start while the old one still holds the ports: wait for it to end.
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

case "$action" in
  start)
    stop_server
    command -v dovecot >/dev/null || { echo "dovecot.sh: dovecot is not installed" >&2; exit 1; }
    # The mail user must be able to reach its home below the state directory.
    dir="$state"
    while [ "$dir" != / ]; do chmod o+x "$dir" 2>/dev/null || true; dir=$(dirname "$dir"); done

    tls="$state/tls"
    rm -rf "$tls" && mkdir -p "$tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tralvik test CA" \
      -keyout "$tls/ca.key" -out "$tls/ca.crt" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
      -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$tls/ext.cnf"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
      -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.crt" 2>/dev/null
    chmod 644 "$tls/ca.crt"

    password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    (umask 077; printf '%s\n' "$password" >"$state/password")
    home="$state/home/tralvik"
    rm -rf "$state/home"
    mkdir -p "$home/Maildir/cur" "$home/Maildir/new" "$home/Maildir/tmp"
    chown -R "$mail_uid:$mail_gid" "$state/home"
    chmod 755 "$state/home"
    (umask 077; printf 'tralvik:{PLAIN}%s:%s:%s::%s\n' "$password" "$mail_uid" "$mail_gid" "$home" >"$state/users")
    # Dovecot's auth process runs as its own user and must read the users file.
    chgrp dovecot "$state/users" && chmod 640 "$state/users"

    mkdir -p "$state/run" "$state/lib"
    cat >"$state/dovecot.conf" <<CONF
base_dir = $state/run
state_dir = $state/lib
instance_name = tralvik-test-dovecot
protocols = imap
listen = 127.0.0.1
log_path = $state/dovecot.log
ssl = required
ssl_cert = <$tls/server.crt
ssl_key = <$tls/server.key
disable_plaintext_auth = yes
auth_mechanisms = plain login
# The tests try wrong passwords on purpose; no need to wait after each.
auth_failure_delay = 0
first_valid_uid = 1
mail_location = maildir:~/Maildir
namespace inbox {
  inbox = yes
  separator = /
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $state/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $state/users
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $imap_port
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $imaps_port
    ssl = yes
  }
}
CONF
    dovecot -c "$state/dovecot.conf"
    for _ in $(seq 1 100); do
      port_open "$imap_port" && port_open "$imaps_port" && break
      sleep 0.05
    done
    port_open "$imap_port" || { echo "dovecot.sh: Dovecot did not start; see $state/dovecot.log" >&2; exit 1; }

    echo "export TRALVIK_TEST_IMAP_HOST=127.0.0.1"
    echo "export TRALVIK_TEST_IMAP_PORT=$imap_port"
    echo "export TRALVIK_TEST_IMAPS_PORT=$imaps_port"
    echo "export TRALVIK_TEST_IMAP_USER=tralvik"
    printf 'export TRALVIK_TEST_IMAP_PASSWORD_FILE=%q\n' "$state/password"
    printf 'export TRALVIK_TEST_IMAP_MAILDIR=%q\n' "$home/Maildir"
    printf 'export TRALVIK_TEST_IMAP_CA=%q\n' "$tls/ca.crt"
    # For "doveadm -c FILE kick USER", which drops a client's connections.
    printf 'export TRALVIK_TEST_DOVECOT_CONF=%q\n' "$state/dovecot.conf"
    ;;
  stop)
    stop_server
    ;;
  *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
