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

starttls_port=52525
tls_port=52465
plain_port=52526

stop_server() {
  [ -f "$state/pid" ] || return 0
  local pid
  pid=$(cat "$state/pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$state/pid"
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

case "$action" in
  start)
    stop_server
    tls="$state/tls"
    rm -rf "$tls" && mkdir -p "$tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tralvik test SMTP CA" \
      -keyout "$tls/ca.key" -out "$tls/ca.crt" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
      -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$tls/ext.cnf"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
      -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.crt" 2>/dev/null
    chmod 644 "$tls/ca.crt"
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
    for _ in $(seq 1 100); do
      port_open "$starttls_port" && port_open "$tls_port" && port_open "$plain_port" && break
      sleep 0.05
    done
    port_open "$plain_port" || { echo "smtp.sh: the SMTP server did not start; see $state/server.log" >&2; exit 1; }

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
