#!/usr/bin/env bash
# The look-ahead benchmark: notepull over N real ZIP archives with 1, 2, 4
# and all CPUs' archivers at once (NOTEPULL_JOBS), against the archivers
# alone one at a time, with nothing shown.
#
#   bench/jobs.sh [-r ROUNDS] [N]       (default: 3 rounds, N = 10000)
#
# Uses the archives and the build of bench/run.sh (run that first for N, or
# let this script make them the same way).  Each round runs, interleaved
# (the machine's speed drifts), the archivers alone and then for every J a
# batch with no catalog and one over the full catalog it left.  Prints for
# each cell min / median / max ms per archive, the median's ratio to the
# archivers alone, and the median bytes the batch wrote (wchar), with the
# machine's processors and load.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=3
while (($#)); do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
n=${1:-10000}
work=${NOTEPULL_BENCH_DIR:-/tmp/notepull-bench}
build=${NOTEPULL_BENCH_BUILD:-$(dirname "$here")/build-bench}
dir=$work/zips-$n
if [[ ! -f $dir/.complete || ! -x $work/bin/notepull ]]; then
  "$here/run.sh" --no-terminal "$n" >/dev/null
fi
runner=$build/bench_runner
program=$work/bin/notepull
zip_tail=$(sed -n "s/^zip_tail='\(.*\)'$/\1/p" "$here/run.sh")
cpus=$(nproc)
jobs=(1 2 4 "$cpus")
declare -A cells
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$dir/DESCRIPT.ION" "$dir/ERROR.LOG" "$dir/FILE_ID.DIZ" "$dir/.bench-extract"
  out=$("$runner" archivers "$dir" "$(command -v unzip)" "$zip_tail")
  cells[archivers]+="$(field wall_s "$out"):0 "
  rm -rf "$dir/FILE_ID.DIZ" "$dir/.bench-extract"
  for j in "${jobs[@]}"; do
    for catalog in empty full; do
      [[ $catalog == empty ]] && rm -f "$dir/DESCRIPT.ION"
      out=$(NOTEPULL_JOBS=$j "$runner" batch "$dir" "$program" '*.ZIP')
      [[ $(field exit "$out") == 0 && ! -e $dir/ERROR.LOG ]] || {
        echo "J=$j $catalog failed: $out" >&2; exit 1; }
      cells[$j-$catalog]+="$(field wall_s "$out"):$(field written "$out") "
    done
  done
  echo "round $round of $rounds done" >&2
done
summary() {  # cell -> "min med max written"
  tr ' ' '\n' <<<"${cells[$1]}" | sed '/^$/d' | sort -t: -k1,1g |
    awk -F: -v n="$n" '{ t[NR] = $1 * 1000 / n; w[NR] = $2 }
      END { m = int((NR + 1) / 2); printf "%.3f %.3f %.3f %d\n", t[1], t[m], t[NR], w[m] }'
}
read -r amin amed amax _ <<<"$(summary archivers)"
echo
echo "N = $n, $cpus processors, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds"
echo
echo "| run | ms per file (min / median / max) | median ratio to the archivers alone | bytes written (median) |"
echo "|---|---|---|---|"
printf '| archivers alone, one at a time | %s / %s / %s | 1.00 | |\n' "$amin" "$amed" "$amax"
for j in "${jobs[@]}"; do
  for catalog in empty full; do
    read -r mn md mx w <<<"$(summary "$j-$catalog")"
    printf '| J = %s, %s catalog | %s / %s / %s | %.2f | %s |\n' "$j" \
      "$([[ $catalog == empty ]] && echo no || echo full)" "$mn" "$md" "$mx" \
      "$(awk -v a="$md" -v b="$amed" 'BEGIN { print a / b }')" "$w"
  done
done
