# Shell functions shared by the test servers in scripts/servers/; sourced, not run.

# Makes a fresh test CA ("ca.crt") and a server certificate for localhost, 127.0.0.1 and ::1
# signed by it ("server.crt", "server.key") in DIR, which is emptied first.
#   make_test_certificates DIR CA_NAME
make_test_certificates() {
  local tls=$1 ca_name=$2
  rm -rf "$tls" && mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$ca_name" \
    -keyout "$tls/ca.key" -out "$tls/ca.crt" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$tls/ext.cnf"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.crt" 2>/dev/null
  chmod 644 "$tls/ca.crt"
}

# Ends the process named in PIDFILE: asks it to stop, waits up to TRIES tenths of a second for it
# to exit (a new server cannot start while the old one still holds the ports), then kills it.
#   stop_pidfile PIDFILE TRIES
stop_pidfile() {
  local pidfile=$1 tries=$2 pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 "$tries"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

# True when something accepts connections on 127.0.0.1:PORT.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Waits up to five seconds until every PORT accepts connections; false if one never does.
#   wait_for_ports PORT...
wait_for_ports() {
  local port ready
  for _ in $(seq 1 100); do
    ready=1
    for port in "$@"; do port_open "$port" || { ready=0; break; }; done
    [ "$ready" = 1 ] && return 0
    sleep 0.05
  done
  return 1
}
