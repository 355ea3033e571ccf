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

imap_port=$((51143 + ${TRALVIK_TEST_PORT_OFFSET:-0}))
imaps_port=$((51993 + ${TRALVIK_TEST_PORT_OFFSET:-0}))
mail_uid=65534
mail_gid=65534

# shellcheck source=scripts/lib/test-server.sh
source "$(dirname "$0")/../lib/test-server.sh"
# A new Dovecot cannot start while the old one still holds the ports: wait for it to end.
stop_server() { stop_pidfile "$state/run/master.pid" 150; }

case "$action" in
  start)
    stop_server
    command -v dovecot >/dev/null || { echo "dovecot.sh: dovecot is not installed" >&2; exit 1; }
    # The mail user must be able to reach its home below the state directory.
    dir="$state"
    while [ "$dir" != / ]; do chmod o+x "$dir" 2>/dev/null || true; dir=$(dirname "$dir"); done

    tls="$state/tls"
    make_test_certificates "$tls" "Tralvik test CA"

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
    wait_for_ports "$imap_port" "$imaps_port" || { echo "dovecot.sh: Dovecot did not start; see $state/dovecot.log" >&2; exit 1; }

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
