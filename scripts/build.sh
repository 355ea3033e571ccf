#!/usr/bin/env bash
# Configures and builds one variant.
#   scripts/build.sh [normal|sanitize] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-normal}
dir=${2:-$root/build-$variant}
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "$variant" = sanitize ] && args+=(-DTRALVIK_SANITIZE=ON -DTRALVIK_BUILD_BENCH=OFF)
cmake -S "$root" -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
