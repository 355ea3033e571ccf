#!/usr/bin/env bash
# Builds the mail parse fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time over the crafted fixtures. Inputs
# reach 1 MB, so that work that grows faster than the input shows as a time-out: any one input
# taking more than 5 s is a finding.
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
# Large seeds near 1 MB, of the shapes that cost more than linear time once: HTML breaks and
# paragraphs, deep nesting, many recipients, many parts.
/usr/bin/python3 - "$corpus" <<'PY'
import sys
out = sys.argv[1]
head = "From: a@example.com\r\nTo: b@example.com\r\nSubject: large\r\nMIME-Version: 1.0\r\n"
seeds = {
    "html-breaks.eml": head + "Content-Type: text/html\r\n\r\n" + "<br>" * 100000 + "<p>" * 100000,
    "html-nesting.eml": head + "Content-Type: text/html\r\n\r\n" + "<div>" * 150000 + "deep",
    "recipients.eml": "From: a@example.com\r\nTo: " + ", ".join("r%d@example.com" % i for i in range(50000)) + "\r\n\r\nx\r\n",
    "parts.eml": head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
    + "--b\r\nContent-Type: application/octet-stream\r\n\r\nx\r\n" * 20000 + "--b--\r\n",
}
for name, text in seeds.items():
    with open(out + "/" + name, "w") as f:
        f.write(text[:1048576])
PY
mkdir -p "$build/findings"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Frame-pointer unwinding, whatever the caller set: the time-out measures the parser's own work,
# and the parse reaches none of the libraries whose leak suppressions need full stacks.
export ASAN_OPTIONS="fast_unwind_on_malloc=1"
cd "$build/findings"
"$build/tests/platform/mail/mail_parse_fuzz" "$corpus" \
  -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=1048576 -print_final_stats=1
