#!/usr/bin/env bash
# Installs what is missing, builds NOTEPULL and runs its main job: a batch
# over a sample directory of real archives, in this terminal; then shows the
# DESCRIPT.ION and ERROR.LOG it left.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
sample=$PWD/sample
scripts/make-sample.sh "$sample/files"
# A configured copy of the program, beside the sample files.
cp "$build_dir"/notepull "$sample"/notepull
"$build_dir"/notepull-config "$sample"/notepull /usr/bin/arj /usr/bin/unzip "<No Description Found>"
cd "$sample/files"
../notepull '*.*' || true
echo
echo "--- DESCRIPT.ION (blanks inside descriptions are character 255) ---"
[[ -f DESCRIPT.ION ]] && tr '\377' '_' < DESCRIPT.ION | sed 's/\r$//'
echo "--- ERROR.LOG ---"
[[ -f ERROR.LOG ]] && sed 's/\r$//' ERROR.LOG
