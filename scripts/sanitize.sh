#!/usr/bin/env bash
# Builds NOTEPULL and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (or $BUILD_DIR) and runs every
# test there; the end-to-end tests run the sanitised program.  With
# --thread, ThreadSanitizer instead, into build-tsan/, over the tests of the
# program's threads: the look-ahead, the races, real use, the background
# workers and the extraction directories readied on them.  Other arguments
# go to ctest (e.g. -L quick, -R Catalog).
#   scripts/sanitize.sh [--thread] [CTEST ARGUMENT...]
set -euo pipefail
cd "$(dirname "$0")/.."
thread=false
if [[ "${1:-}" == --thread ]]; then
  thread=true
  shift
fi
if $thread; then
  build_dir=${BUILD_DIR:-build-tsan}
  option=-DNOTEPULL_SANITIZE_THREAD=ON
else
  build_dir=${BUILD_DIR:-build-asan}
  option=-DNOTEPULL_SANITIZE=ON
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$option" \
  >/dev/null
cmake --build "$build_dir" --target notepull_tests -j"$(nproc)"
if $thread; then
  # A data race or a lock-order inversion ends the process with a failure;
  # the reports also go to files, so that one from a program a test runs
  # as another user, or whose output a test does not show, is not missed.
  logs=$(cd "$build_dir" && pwd)/tsan-logs
  rm -rf "$logs"
  mkdir -p "$logs"
  chmod 1777 "$logs"
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp:log_path=$logs/report}
  status=0
  ctest --test-dir "$build_dir" --output-on-failure -j"${CTEST_JOBS:-4}" \
    --timeout 900 \
    -R '(^|/)(LookAhead|Race|RealUse|Concurrent|Background|Worker|ScratchDir)[A-Za-z]*\.' \
    "$@" || status=$?
  if compgen -G "$logs/report*" >/dev/null; then
    cat "$logs"/report*
    echo "$0: ThreadSanitizer reports above" >&2
    exit 1
  fi
  exit "$status"
fi
# A leak or an error ends the process with a failure; the report goes to
# the test's output.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build_dir" --output-on-failure -j"${CTEST_JOBS:-4}" \
  --timeout 900 "$@"
