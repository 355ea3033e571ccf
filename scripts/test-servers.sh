#!/usr/bin/env bash
# Starts or stops the real servers that the tests talk to, all on loopback.
#   scripts/test-servers.sh start STATE_DIR   starts them; writes STATE_DIR/env.sh to source
#   scripts/test-servers.sh stop STATE_DIR    stops them
# TRALVIK_TEST_PORT_OFFSET=N moves every port by N, so that several sets can run side by side.
# Each scripts/servers/NAME.sh takes the same two words and, on start, prints the
# "export VAR=value" lines that tell the tests how to reach it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=${1:?start or stop}
state=${2:?state directory}
mkdir -p "$state"
state=$(cd "$state" && pwd)

case "$action" in
  start)
    : >"$state/env.sh"
    for server in "$here"/servers/*.sh; do
      name=$(basename "$server" .sh)
      mkdir -p "$state/$name"
      echo "starting $name" >&2
      bash "$server" start "$state/$name" >>"$state/env.sh"
    done
    ;;
  stop)
    for server in "$here"/servers/*.sh; do
      name=$(basename "$server" .sh)
      [ -d "$state/$name" ] && bash "$server" stop "$state/$name" || true
    done
    ;;
  *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
