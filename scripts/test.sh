#!/usr/bin/env bash
# Installs what is missing, builds the program and the tests three times (normally, under
# AddressSanitizer with UndefinedBehaviorSanitizer, and under ThreadSanitizer for the tests where
# threads meet), starts the real test servers on loopback and runs every test in each build.
# TRALVIK_VARIANTS="normal" (for instance) runs fewer. Prints how long each step took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
[ -f scripts/setup-odbc.sh ] && bash scripts/setup-odbc.sh

# The project's own builds treat warnings as errors.
export TRALVIK_WERROR=ON
variants=(normal sanitize thread)
[ -n "${TRALVIK_VARIANTS:-}" ] && read -r -a variants <<<"$TRALVIK_VARIANTS"
started=$SECONDS
step() { echo "== $1 ($((SECONDS - started)) s since the start)"; }
for variant in "${variants[@]}"; do
  step "build: $variant"
  bash scripts/build.sh "$variant" "$root/build-ci-$variant"
done

state=$(mktemp -d /tmp/tralvik-servers-XXXXXX)
trap 'bash scripts/test-servers.sh stop "$state"' EXIT
bash scripts/test-servers.sh start "$state"
# shellcheck disable=SC1091
source "$state/env.sh"

# GLib hands GMime's objects out of its slice allocator, which the leak check cannot see into:
# plain malloc for every slice, and freed memory cleared so that stale pointers in it do not hide
# a leak.
export G_SLICE=always-malloc
export G_DEBUG=gc-friendly
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
# Full stacks for every allocation: the leak suppressions name functions inside system libraries
# built without frame pointers. Frames kept after return: a thread that a test leaves running
# into a finished test body's locals is reported.
export ASAN_OPTIONS="fast_unwind_on_malloc=0:detect_stack_use_after_return=1"
# Qt, GLib and the ODBC drivers are not built with the sanitizer: the atomics with which Qt's own
# threads hand work over are invisible to it, so their memory calls would look like races inside
# Qt. Calls from those libraries are not checked; every access of our code is, and our threads
# meet only through our own locks and atomics.
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:ignore_noninstrumented_modules=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
status=0
for variant in "${variants[@]}"; do
  step "tests: $variant"
  ctest --test-dir "$root/build-ci-$variant" --output-on-failure --no-tests=error -j2 || status=1
done

# A short libFuzzer run over the mail parse path (clang build of its own).
if [ "${TRALVIK_FUZZ_SECONDS:-60}" -gt 0 ]; then
  step "fuzz: mail parsing for ${TRALVIK_FUZZ_SECONDS:-60} s"
  bash scripts/fuzz-mail.sh "${TRALVIK_FUZZ_SECONDS:-60}" || status=1
fi
step "done"
exit $status
