#!/usr/bin/env bash
# Builds NOTEPULL and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (or $BUILD_DIR) and runs every
# test there; the end-to-end tests run the sanitised program.  Arguments go
# to ctest (e.g. -L quick, -R Catalog).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-asan}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNOTEPULL_SANITIZE=ON >/dev/null
cmake --build "$build_dir" --target notepull_tests -j"$(nproc)"
# A leak or an error ends the process with a failure; the report goes to
# the test's output.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build_dir" --output-on-failure -j"${CTEST_JOBS:-4}" \
  --timeout 900 "$@"
