#!/usr/bin/env bash
# The SMTP server for the mail tests (scripts/servers/smtp_server.py on python3-aiosmtpd), on
# 127.0.0.1: STARTTLS and AUTH on 52525, implicit TLS and AUTH on 52465, neither on 52526.
#   smtp.sh start STATE_DIR   prints the export lines that tell the tests how to reach it
#   smtp.sh stop STATE_DIR
# A test CA and server certificate and a fresh password are made at every start. Messages to the
# domain imap.test are also delivered into the Maildir of the Dovecot test server when it runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=${1:?start or stop}
state=${2:?state directory}
mkdir -p "$state"
state=$(cd "$state" && pwd)

starttls_port=$((52525 + ${TRALVIK_TEST_PORT_OFFSET:-0}))
tls_port=$((52465 + ${TRALVIK_TEST_PORT_OFFSET:-0}))
plain_port=$((52526 + ${TRALVIK_TEST_PORT_OFFSET:-0}))

# shellcheck source=scripts/lib/test-server.sh
source "$here/../lib/test-server.sh"
stop_server() { stop_pidfile "$state/pid" 100; }

case "$action" in
  start)
    stop_server
    tls="$state/tls"
    make_test_certificates "$tls" "Tralvik test SMTP CA"
    (umask 077; od -An -N12 -tx1 /dev/urandom | tr -d ' \n' >"$state/password"; echo >>"$state/password")
    rm -rf "$state/received" && mkdir -p "$state/received"
    maildir_args=()
    maildir="$(dirname "$state")/dovecot/home/tralvik/Maildir"
    [ -d "$maildir/new" ] && maildir_args=(--maildir "$maildir")
    # Debian's python3 has aiosmtpd; a python3 earlier on PATH (pyenv) may not.
    nohup /usr/bin/python3 "$here/smtp_server.py" --received "$state/received" \
      --cert "$tls/server.crt" --key "$tls/server.key" --user tralvik --password-file "$state/password" \
      --starttls-port "$starttls_port" --tls-port "$tls_port" --plain-port "$plain_port" \
      "${maildir_args[@]}" >"$state/server.log" 2>&1 &
    echo $! >"$state/pid"
    wait_for_ports "$starttls_port" "$tls_port" "$plain_port" || { echo "smtp.sh: the SMTP server did not start; see $state/server.log" >&2; exit 1; }

    echo "export TRALVIK_TEST_SMTP_HOST=127.0.0.1"
    echo "export TRALVIK_TEST_SMTP_PORT=$starttls_port"
    echo "export TRALVIK_TEST_SMTPS_PORT=$tls_port"
    echo "export TRALVIK_TEST_SMTP_PLAIN_PORT=$plain_port"
    echo "export TRALVIK_TEST_SMTP_USER=tralvik"
    printf 'export TRALVIK_TEST_SMTP_PASSWORD_FILE=%q\n' "$state/password"
    printf 'export TRALVIK_TEST_SMTP_CA=%q\n' "$tls/ca.crt"
    printf 'export TRALVIK_TEST_SMTP_RECEIVED=%q\n' "$state/received"
    if [ ${#maildir_args[@]} -gt 0 ]; then echo "export TRALVIK_TEST_SMTP_DELIVERS_TO_IMAP=1"; fi
    ;;
  stop)
    stop_server
    ;;
  *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
