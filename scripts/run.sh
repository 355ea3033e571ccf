#!/usr/bin/env bash
# The main job: installs what is missing, builds, creates the embedded default (an SQLite data
# source "Ostrenda" and a mail profile on a local Maildir) where none exists yet, and starts Tralvik.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh --run
bash scripts/setup-odbc.sh
bash scripts/build.sh normal "$root/build"
bash scripts/embedded-default.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the control window (tralvik)."
  exec "$root/build/app/tralvik"
else
  echo "No display: running one service cycle headless (tralvik-service --once)."
  exec "$root/build/daemon/tralvik-service" --once
fi
