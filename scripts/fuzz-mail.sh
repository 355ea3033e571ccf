#!/usr/bin/env bash
# Builds the mail parse fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time over the crafted fixtures.
#   scripts/fuzz-mail.sh [SECONDS]     default 60
# Exits non-zero when the fuzzer finds a crash, a leak or a hang (the input is kept in the
# build directory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz-mail"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRALVIK_FUZZ=ON -DTRALVIK_SANITIZE=ON -DTRALVIK_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target mail_parse_fuzz -j2

corpus=$(mktemp -d /tmp/tralvik-fuzz-corpus-XXXXXX)
trap 'rm -rf "$corpus"' EXIT
cp "$root"/tests/platform/mail/fixtures/*.eml "$corpus"/
mkdir -p "$build/findings"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build/findings"
"$build/tests/platform/mail/mail_parse_fuzz" "$corpus" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1
