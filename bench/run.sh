#!/usr/bin/env bash
# The batch benchmark: notepull over N real ZIP archives against the
# archivers alone.
#
#   bench/run.sh [-o CSV] [--micro] [--parts] [N ...]
#                                                (default N: 100 1000 10000)
#
# For each N it makes N small ZIP archives with a FILE_ID.DIZ (once; they
# are kept under $NOTEPULL_BENCH_DIR, default /tmp/notepull-bench, and the
# making is not timed), then in that directory:
#   archivers    `unzip -o NAME FILE_ID.DIZ` for every archive, started with
#                posix_spawn by bench_runner, output to /dev/null: no
#                catalog work at all;
#   batch-empty  notepull '*.ZIP' with no DESCRIPT.ION;
#   batch-full   notepull '*.ZIP' again, over the catalog the first batch
#                left, so every entry is found, cut out and appended anew.
# It prints a table and writes it as CSV (default bench/results.csv): wall
# time, time per archive, the ratio to the archivers alone, CPU time, and
# peak memory (ru_maxrss of the child, which for a batch takes in the
# archivers it ran, and the batch's own VmHWM).  Each batch is checked: exit
# code 0, no ERROR.LOG, one catalog line per archive, and the second
# catalog byte for byte the first.
#
# --micro also builds and runs the catalog's Google Benchmark cases
# (bench/catalog_bench.cc).  --parts also times the steps of a batch one by
# one for each N (bench/batch_parts.cc), and the archivers alone into a
# pipe and on a pseudo-terminal, started by posix_spawn and by fork
# (bench_runner).
# The build goes to $NOTEPULL_BENCH_BUILD (default build-bench,
# RelWithDebInfo).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${NOTEPULL_BENCH_BUILD:-$root/build-bench}
work=${NOTEPULL_BENCH_DIR:-/tmp/notepull-bench}
csv=$here/results.csv
micro=0
parts=0
counts=()
while (($#)); do
  case $1 in
    -o) csv=$2; shift 2 ;;
    --micro) micro=1; shift ;;
    --parts) parts=1; shift ;;
    -h|--help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) counts+=("$1"); shift ;;
  esac
done
((${#counts[@]})) || counts=(100 1000 10000)

unzip_path=$(command -v unzip) || { echo "unzip is not installed" >&2; exit 1; }
command -v zip >/dev/null || { echo "zip is not installed" >&2; exit 1; }

targets=(notepull notepull-config bench_runner)
((micro)) && targets+=(catalog_bench)
((parts)) && targets+=(batch_parts)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

mkdir -p "$work/bin"
program=$work/bin/notepull
cp "$build/notepull" "$program"
"$build/notepull-config" "$program" "$(command -v arj || echo /usr/bin/arj)" \
  "$unzip_path" "<No Description Found>" >/dev/null
runner=$build/bench_runner

# N archives NP00001.ZIP ... in $1, each with a FILE_ID.DIZ of 2 to 12
# lines (some longer than the 40 characters an entry keeps) and a program
# file of a few KB.
make_archives() {
  local dir=$1 n=$2 i lines l
  rm -rf "$dir" "$dir.tmp"
  mkdir -p "$dir.tmp/stage"
  (
    cd "$dir.tmp/stage"
    for ((i = 1; i <= n; i++)); do
      lines=$((2 + i % 11))
      {
        printf 'NP%05d - benchmark archive number %d\r\n' "$i" "$i"
        for ((l = 2; l <= lines; l++)); do
          printf 'Line %d of the description of archive %d, long enough to be cut\r\n' \
            "$l" "$i"
        done
      } >FILE_ID.DIZ
      head -c $((1024 + (i * 37) % 4096)) /dev/urandom >GAME.EXE
      zip -q -X "../$(printf 'NP%05d.ZIP' "$i")" FILE_ID.DIZ GAME.EXE
    done
  )
  rm -rf "$dir.tmp/stage"
  mv "$dir.tmp" "$dir"
  touch "$dir/.complete"
}

rows=()
add_row() {  # n run outcome-assignments catalog_bytes check
  local n=$1 run=$2 line=$3 bytes=$4 check=$5
  local wall_s user_s sys_s peak_kib own_peak_kib exit runs failures
  eval "$line"
  rows+=("$n,$run,$wall_s,$user_s,$sys_s,$peak_kib,$own_peak_kib,$bytes,$check")
}

for n in "${counts[@]}"; do
  dir=$work/zips-$n
  if [[ ! -f $dir/.complete ]]; then
    echo "making $n archives in $dir ..." >&2
    make_archives "$dir" "$n"
  fi
  rm -f "$dir/DESCRIPT.ION" "$dir/DESCRIPT.@#!" "$dir/ERROR.LOG" "$dir/FILE_ID.DIZ"

  echo "N=$n: archivers alone ..." >&2
  out=$("$runner" archivers "$dir" "$unzip_path")
  eval "$out"
  check=ok
  [[ $runs == "$n" && $failures == 0 ]] || check="FAIL($runs runs, $failures failed)"
  add_row "$n" archivers "$out" 0 "$check"
  rm -f "$dir/FILE_ID.DIZ"

  for run in batch-empty batch-full; do
    echo "N=$n: $run ..." >&2
    out=$("$runner" batch "$dir" "$program" '*.ZIP')
    eval "$out"
    bytes=$(stat -c %s "$dir/DESCRIPT.ION" 2>/dev/null || echo 0)
    lines=$( (tr -cd '\n' <"$dir/DESCRIPT.ION" 2>/dev/null || true) | wc -c)
    check=ok
    if [[ $exit != 0 ]]; then
      check="FAIL(exit $exit)"
    elif [[ -e $dir/ERROR.LOG ]]; then
      check="FAIL(ERROR.LOG)"
    elif [[ $lines != "$n" ]]; then
      check="FAIL($lines lines)"
    elif [[ $run == batch-full ]] && ! cmp -s "$dir/DESCRIPT.ION" "$work/first.ION"; then
      check="FAIL(catalog differs)"
    fi
    [[ $run == batch-empty ]] && cp "$dir/DESCRIPT.ION" "$work/first.ION"
    add_row "$n" "$run" "$out" "$bytes" "$check"
  done
done

# The ratio and the time per archive, against the archivers row of the
# same N.
printf '%s\n' "${rows[@]}" | awk -F, -v csv="$csv" '
  BEGIN {
    OFS = ","
    print "n,run,wall_s,ms_per_file,ratio,user_s,sys_s,peak_kib,own_peak_kib,catalog_bytes,check" > csv
    printf "%7s %-12s %9s %9s %7s %8s %8s %9s %9s %10s  %s\n", "N", "run",
      "wall s", "ms/file", "ratio", "user s", "sys s", "peak KiB", "own KiB",
      "catalog B", "check"
  }
  {
    if ($2 == "archivers") base[$1] = $3
    ratio = base[$1] > 0 ? $3 / base[$1] : 0
    ms = $3 * 1000 / $1
    print $1, $2, $3, sprintf("%.4f", ms), sprintf("%.3f", ratio), $4, $5, $6, $7, $8, $9 > csv
    printf "%7d %-12s %9.3f %9.4f %7.3f %8.3f %8.3f %9d %9d %10d  %s\n", $1, $2,
      $3, ms, ratio, $4, $5, $6, $7, $8, $9
  }'
echo "written: $csv" >&2

if ((parts)); then
  for n in "${counts[@]}"; do
    dir=$work/zips-$n
    echo "== N=$n: the steps one by one"
    "$build/batch_parts" "$dir" "$unzip_path"
    for how in null pipe pty fork-pty; do
      eval "$("$runner" archivers "$dir" "$unzip_path" "$how")"
      awk -v how="$how" -v t="$wall_s" -v n="$n" \
        'BEGIN { printf "archivers %-12s %10.3f s %10.4f ms/file\n", how, t, t * 1000 / n }'
    done
    rm -f "$dir/FILE_ID.DIZ"
  done
fi

if ((micro)); then
  "$build/catalog_bench" --benchmark_counters_tabular=true
fi
