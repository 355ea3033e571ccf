#!/usr/bin/env bash
# Configures and builds one variant.
#   scripts/build.sh [normal|sanitize|thread] [BUILD_DIR]
# normal: the program as a user builds it. sanitize: AddressSanitizer with UndefinedBehaviorSanitizer.
# thread: ThreadSanitizer, with only the tests where threads meet. TRALVIK_WERROR=ON (scripts/test.sh
# sets it) treats warnings as errors; the sanitizer variants always do, as only the project's own
# tests build them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-normal}
dir=${2:-$root/build-$variant}
werror=${TRALVIK_WERROR:-OFF}
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$variant" in
  normal) ;;
  sanitize) args+=(-DTRALVIK_SANITIZE=ON -DTRALVIK_BUILD_BENCH=OFF) werror=ON ;;
  thread) args+=(-DTRALVIK_TSAN=ON -DTRALVIK_BUILD_BENCH=OFF) werror=ON ;;
  *) echo "build.sh: unknown variant $variant (normal|sanitize|thread)" >&2; exit 2 ;;
esac
args+=(-DTRALVIK_WERROR="$werror")
command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
