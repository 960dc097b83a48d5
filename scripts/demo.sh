#!/usr/bin/env bash
# Installs what is missing, builds NOTEPULL and runs its main job: a batch
# over a sample directory of real archives, in this terminal; then shows the
# DESCRIPT.ION and ERROR.LOG it left.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
if [[ ! -x scripts/make-sample.sh ]]; then
  "$build_dir"/notepull
  exit 0
fi
sample=$PWD/sample
scripts/make-sample.sh "$sample"
cp "$build_dir"/notepull "$sample"/notepull
"$build_dir"/notepull-config "$sample"/notepull /usr/bin/arj /usr/bin/unzip "<No Description Found>"
cd "$sample"
./notepull '*.*' || true
echo
echo "--- DESCRIPT.ION (blanks inside descriptions are character 255) ---"
[[ -f DESCRIPT.ION ]] && tr '\377' '_' < DESCRIPT.ION | sed 's/\r$//'
echo "--- ERROR.LOG ---"
[[ -f ERROR.LOG ]] && sed 's/\r$//' ERROR.LOG
