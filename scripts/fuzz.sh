#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh          60 seconds each
#   scripts/fuzz.sh 600      ten minutes each
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
CXX=clang++ cmake -S tests/fuzz -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
for target in catalog_fuzz diz_fuzz; do
  corpus=tests/fuzz/corpus/${target%_fuzz}
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/
  echo "== $target for ${seconds}s"
  scratch=$(mktemp -d)
  # A crash leaves its input in the build directory.
  TMPDIR=$scratch "$build_dir/$target" -max_total_time="$seconds" \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$build_dir/" \
    "$work" "$corpus" 2>&1 | tail -n 12
  rm -rf "$work" "$scratch"
done
