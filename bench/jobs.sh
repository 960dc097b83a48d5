#!/usr/bin/env bash
# The look-ahead benchmark: notepull over N real ZIP archives with 1, 2, 4
# and all CPUs' archivers at once (NOTEPULL_JOBS), against the archivers
# alone one at a time and J at a time.
#
#   bench/jobs.sh [-r ROUNDS] [--terminal] [--jobs "J ..."] [N]
#                     (default: 3 rounds, J = 1 2 4 and all CPUs, N = 10000)
#
# Uses the archives and the build of bench/run.sh (run that first for N, or
# let this script make them the same way).  Each round runs, interleaved
# (the machine's speed drifts), the archivers alone one at a time and for
# every J > 1 J at a time, then for every J a batch with no catalog and one
# over the full catalog it left, nothing shown; with --terminal also each
# full-catalog batch on an 80x25 pseudo-terminal that shows the screen.
# Prints for each cell min / median / max ms per archive, the median's
# ratios to the archivers alone one at a time and J at a time, the batch's
# own CPU (its children not counted) per archive, all of it and its main
# thread's (the others start its archivers), the median bytes it
# wrote (wchar) and its own highest peak memory, with the machine's
# processors and load.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=3
terminal=0
jobs=()
while (($#)); do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    --terminal) terminal=1; shift ;;
    --jobs) read -ra jobs <<<"$2"; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
((${#jobs[@]})) || jobs=(1 2 4 "$cpus")
declare -A cells
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
catalogs=(empty full)
((terminal)) && catalogs+=(terminal)
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$dir/DESCRIPT.ION" "$dir/ERROR.LOG" "$dir/FILE_ID.DIZ" "$dir"/.bench-extract*
  out=$("$runner" archivers "$dir" "$(command -v unzip)" "$zip_tail")
  cells[archivers-1]+="$(field wall_s "$out"):0:0 "
  for j in "${jobs[@]}"; do
    ((j > 1)) || continue
    out=$("$runner" archivers-at-once "$dir" "$(command -v unzip)" "$zip_tail" "$j")
    cells[archivers-$j]+="$(field wall_s "$out"):0:0 "
  done
  rm -rf "$dir/FILE_ID.DIZ" "$dir"/.bench-extract*
  for j in "${jobs[@]}"; do
    for catalog in "${catalogs[@]}"; do
      [[ $catalog == empty ]] && rm -f "$dir/DESCRIPT.ION"
      if [[ $catalog == terminal ]]; then
        out=$(NOTEPULL_JOBS=$j "$runner" batch-terminal "$dir" 80 25 "$program" '*.ZIP')
      else
        out=$(NOTEPULL_JOBS=$j "$runner" batch "$dir" "$program" '*.ZIP')
      fi
      [[ $(field exit "$out") == 0 && ! -e $dir/ERROR.LOG ]] || {
        echo "J=$j $catalog failed: $out" >&2; exit 1; }
      cells[$j-$catalog]+="$(field wall_s "$out"):$(field written "$out"):$(field own_cpu_s "$out"):$(field own_peak_kib "$out"):$(field main_cpu_s "$out") "
    done
  done
  echo "round $round of $rounds done" >&2
done
summary() {  # cell -> "min med max written own-cpu main-cpu (ms per file) peak-kib"
  tr ' ' '\n' <<<"${cells[$1]}" | sed '/^$/d' | sort -t: -k1,1g |
    awk -F: -v n="$n" '{ t[NR] = $1 * 1000 / n; w[NR] = $2; c[NR] = $3 * 1000 / n
                         h[NR] = $5 * 1000 / n; if ($4 > p) p = $4 }
      END { m = int((NR + 1) / 2)
            printf "%.3f %.3f %.3f %d %.3f %.3f %d\n", t[1], t[m], t[NR], w[m], c[m], h[m], p }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
read -r amin amed amax _ <<<"$(summary archivers-1)"
echo
echo "N = $n, $cpus processors, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds"
echo
echo "| run | ms per file (min / median / max) | ratio to one at a time | ratio to J at a time | batch's own CPU, ms per file: all / main thread | bytes written | own peak, KiB |"
echo "|---|---|---|---|---|---|---|"
printf '| archivers alone, one at a time | %s / %s / %s | 1.00 | | | | |\n' "$amin" "$amed" "$amax"
for j in "${jobs[@]}"; do
  ((j > 1)) || continue
  read -r mn md mx _ <<<"$(summary "archivers-$j")"
  printf '| archivers alone, %s at a time | %s / %s / %s | %s | | | | |\n' "$j" \
    "$mn" "$md" "$mx" "$(ratio "$md" "$amed")"
done
for j in "${jobs[@]}"; do
  read -r _ jmed _ _ <<<"$(summary "archivers-$j")"
  for catalog in "${catalogs[@]}"; do
    read -r mn md mx w cpu main_cpu peak <<<"$(summary "$j-$catalog")"
    case $catalog in
      empty) what="no catalog" ;;
      full) what="full catalog" ;;
      terminal) what="full catalog, on a terminal" ;;
    esac
    printf '| J = %s, %s | %s / %s / %s | %s | %s | %s / %s | %s | %s |\n' "$j" "$what" \
      "$mn" "$md" "$mx" "$(ratio "$md" "$amed")" "$(ratio "$md" "$jmed")" \
      "$cpu" "$main_cpu" "$w" "$peak"
  done
done
