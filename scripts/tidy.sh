#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy: the bugprone and performance checks) over
# every source file of the build's compile_commands.json (build/ or
# $BUILD_DIR, configured first); fails on any finding.  Arguments narrow
# the files: a regular expression over their paths (e.g. catalog/).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v run-clang-tidy >/dev/null || {
  echo "$0: clang-tidy is not installed (scripts/install-deps.sh)" >&2
  exit 1
}
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The generated module table, which platform/ includes.
cmake --build "$build_dir" --target notepull_platform -j"$(nproc)" >/dev/null
pattern=${1:-"$PWD/(platform|report|config|screen|setup|catalog|archive|driver|tools|tests|bench)/"}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -p "$build_dir" -j"$(nproc)" -quiet \
  "$pattern" >"$log" 2>&1 || true
# One line a finding, each once (a header's findings come with every file
# that includes it).
if sed "s/\x1b\[[0-9;]*m//g" "$log" | grep -E '^[^ ].*: (warning|error): ' | sort -u | grep .; then
  echo "$0: clang-tidy findings above" >&2
  exit 1
fi
echo "clang-tidy: no findings"
