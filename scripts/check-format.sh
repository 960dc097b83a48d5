#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from .clang-format; lists the
# files.  `scripts/check-format.sh --fix` formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || {
  echo "$0: clang-format is not installed (scripts/install-deps.sh)" >&2
  exit 1
}
mapfile -t files < <(git ls-files '*.cc' '*.h')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# Twenty files to a shell, the shells in parallel.
mapfile -t drift < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 20 -P "$(nproc)" sh -c '
    for f; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done
  ' sh | sort)
if ((${#drift[@]})); then
  echo "Not in .clang-format layout (scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${drift[@]}" >&2
  exit 1
fi
