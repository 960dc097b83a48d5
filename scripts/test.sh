#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources, builds
# NOTEPULL and runs every test; then the fuzz targets, the tests again
# under AddressSanitizer and UBSan, the threads' tests under
# ThreadSanitizer, and clang-tidy.  About 25 minutes on two processors.
#   scripts/test.sh           everything, as CI runs it
#   scripts/test.sh --quick   the inner loop: the tests labelled quick
#                             (no end-to-end and no slow ones), once, and
#                             no fuzzing
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
case "${1:-}" in
  --quick) quick=true ;;
  "") ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac
# Each step's start, in seconds since this began, for the CI's budget.
step() { echo "== $1 (at ${SECONDS}s)"; }
step "dependencies, layout and build"
scripts/install-deps.sh
scripts/check-format.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
cmake --build "$build_dir" --target notepull_tests -j"$(nproc)"
if $quick; then
  ctest --test-dir "$build_dir" --output-on-failure -L quick \
    -j"${CTEST_JOBS:-8}" --timeout 300
  exit 0
fi
# Once with four archivers at a time and once with one: the batch leaves
# the same bytes either way, and every test says so.
step "tests, four archivers at a time"
NOTEPULL_JOBS=4 ctest --test-dir "$build_dir" --output-on-failure -j2 --timeout 300
step "tests, one archiver at a time"
NOTEPULL_JOBS=1 ctest --test-dir "$build_dir" --output-on-failure -j2 --timeout 300
# The README's install, configuration, first batch, cron line and upgrade,
# from a copy of this tree into a temporary prefix, as root and as an
# ordinary user (half a minute: it builds notepull alone, as the README does).
step "the README's install and use"
scripts/readme-check.sh --tree >/dev/null
# The fuzz targets, briefly; scripts/fuzz.sh SECONDS runs them longer.
step "fuzzing"
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
# Every test again with AddressSanitizer and UBSan, in build-asan/, with
# four archivers at a time as above.
step "AddressSanitizer and UBSan"
NOTEPULL_JOBS=4 CTEST_JOBS=2 scripts/sanitize.sh
# ThreadSanitizer over the tests of the program's threads (the look-ahead,
# races, real use, the background workers), in build-tsan/.
step "ThreadSanitizer"
CTEST_JOBS=2 scripts/sanitize.sh --thread
# clang-tidy's bug and performance checks.
step "clang-tidy"
scripts/tidy.sh
step "done"
