#!/usr/bin/env bash
# The main job: installs what running the programs needs (no test servers or test libraries),
# builds the programs alone (no tests, no benchmarks), creates the embedded default (an SQLite
# data source "Ostrenda" and a mail profile on a local Maildir) where none exists yet, and starts
# Tralvik. scripts/test.sh builds and tests everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh --run
bash scripts/setup-odbc.sh
build="$root/build-run"
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRALVIK_BUILD_TESTS=OFF -DTRALVIK_BUILD_BENCH=OFF)
command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" "${args[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target tralvik tralvik-service tralvik-queue
bash scripts/embedded-default.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the control window (tralvik)."
  exec "$build/app/tralvik"
else
  echo "No display: running one service cycle headless (tralvik-service --once)."
  exec "$build/daemon/tralvik-service" --once
fi
