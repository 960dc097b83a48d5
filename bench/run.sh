#!/usr/bin/env bash
# The batch benchmark: notepull over N real ZIP archives against the
# archivers alone.
#
#   bench/run.sh [-o CSV] [--no-terminal] [--micro] [--parts] [N ...]
#                                         (default N: 100 1000 10000 100000)
#
# For each N it makes N small ZIP archives with a FILE_ID.DIZ (once; they
# are kept under $NOTEPULL_BENCH_DIR, default /tmp/notepull-bench, and the
# making is not timed), then in that directory, each batch right after an
# archivers-alone run of its own (the machine's speed drifts from minute to
# minute, so each batch is measured against its neighbour):
#   archivers       unzip with the batch's command tail ($zip_tail below)
#                   for every archive, started with posix_spawn by
#                   bench_runner, output to /dev/null: no catalog work;
#   batch-empty     notepull '*.ZIP' with no DESCRIPT.ION, nothing shown
#                   (standard output /dev/null);
#   batch-full      notepull '*.ZIP' again, over the catalog the first batch
#                   left, so every entry is found, cut out and appended anew;
#   terminal-empty, terminal-full
#                   the same two on a pseudo-terminal of 80x25 that is the
#                   batch's controlling terminal and its standard input and
#                   output (its screen is drawn and read at once); left out
#                   with --no-terminal.
# It prints a table and writes it as CSV (default bench/results.csv): wall
# time, time per archive, the ratio to the archivers run just before, CPU
# time, peak memory (ru_maxrss of the child, which for a batch takes in the
# archivers it ran, and the batch's own VmHWM) and the bytes drawn on the
# terminal; then the same in the README's form.  Each batch is checked:
# exit code 0, no ERROR.LOG, one catalog line per archive, and every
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

# The archiver's command tail for a ZIP archive, as the batch runs it:
# {NAME} is the archive, {DIR} the extraction directory inside the
# archive's directory.  Change it here when the batch's changes.
zip_tail='-C -o -P NOPASSWORD {NAME} FILE_ID.DIZ -d {DIR}'

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${NOTEPULL_BENCH_BUILD:-$root/build-bench}
work=${NOTEPULL_BENCH_DIR:-/tmp/notepull-bench}
csv=$here/results.csv
micro=0
parts=0
terminal=1
counts=()
while (($#)); do
  case $1 in
    -o) csv=$2; shift 2 ;;
    --micro) micro=1; shift ;;
    --parts) parts=1; shift ;;
    --no-terminal) terminal=0; shift ;;
    -h|--help) sed -n '2,38p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) counts+=("$1"); shift ;;
  esac
done
((${#counts[@]})) || counts=(100 1000 10000 100000)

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

# Archive i of N: NPnnnnn.ZIP with a FILE_ID.DIZ of 2 to 12 lines (some
# longer than the 40 characters an entry keeps) and a program file of a few
# KB.  Made in the current directory, which must be a staging directory
# below the one the archive goes to.
make_archive() {
  local i=$1 lines l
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
}

# N archives in $1, made by a few workers side by side.
make_archives() {
  local dir=$1 n=$2 workers w i pids=()
  workers=$(nproc)
  ((workers > 8)) && workers=8
  rm -rf "$dir" "$dir.tmp"
  for ((w = 0; w < workers; w++)); do
    (
      mkdir -p "$dir.tmp/stage-$w"
      cd "$dir.tmp/stage-$w"
      for ((i = 1 + w; i <= n; i += workers)); do make_archive "$i"; done
    ) &
    pids+=($!)
  done
  for w in "${pids[@]}"; do wait "$w"; done
  rm -rf "$dir.tmp"/stage-*
  mv "$dir.tmp" "$dir"
  touch "$dir/.complete"
}

rows=()
add_row() {  # n run outcome-assignments catalog_bytes check
  local n=$1 run=$2 line=$3 bytes=$4 check=$5
  local wall_s user_s sys_s peak_kib own_peak_kib exit runs failures
  local terminal_bytes
  eval "$line"
  rows+=("$n,$run,$wall_s,$user_s,$sys_s,$peak_kib,$own_peak_kib,$bytes,$terminal_bytes,$check")
}

# What a batch leaves that the next run must not find.
clean() {
  rm -rf "$1/DESCRIPT.ION" "$1/DESCRIPT.@#!" "$1/ERROR.LOG" "$1/FILE_ID.DIZ" \
    "$1/.bench-extract"
}

# The archivers alone, as the row before a batch.
archivers_row() {  # n dir
  local n=$1 dir=$2 out check
  echo "N=$n: archivers alone ..." >&2
  out=$("$runner" archivers "$dir" "$unzip_path" "$zip_tail")
  eval "$out"
  check=ok
  [[ $runs == "$n" && $failures == 0 ]] || check="FAIL($runs runs, $failures failed)"
  add_row "$n" archivers "$out" 0 "$check"
  clean_extract "$dir"
}
clean_extract() { rm -rf "$1/FILE_ID.DIZ" "$1/.bench-extract"; }

batch_row() {  # n dir run
  local n=$1 dir=$2 run=$3 out bytes lines check
  echo "N=$n: $run ..." >&2
  if [[ $run == terminal-* ]]; then
    out=$("$runner" batch-terminal "$dir" 80 25 "$program" '*.ZIP')
  else
    out=$("$runner" batch "$dir" "$program" '*.ZIP')
  fi
  eval "$out"
  bytes=$(stat -c %s "$dir/DESCRIPT.ION" 2>/dev/null || echo 0)
  lines=$( (tr -cd '\n' <"$dir/DESCRIPT.ION" || true) 2>/dev/null | wc -c)
  check=ok
  if [[ $exit != 0 ]]; then
    check="FAIL(exit $exit)"
  elif [[ -e $dir/ERROR.LOG ]]; then
    check="FAIL(ERROR.LOG)"
  elif [[ $lines != "$n" ]]; then
    check="FAIL($lines lines)"
  elif [[ $run != batch-empty ]] && ! cmp -s "$dir/DESCRIPT.ION" "$work/first.ION"; then
    check="FAIL(catalog differs)"
  fi
  if [[ $run == batch-empty && -f $dir/DESCRIPT.ION ]]; then
    cp "$dir/DESCRIPT.ION" "$work/first.ION"
  fi
  add_row "$n" "$run" "$out" "$bytes" "$check"
}

places=(batch)
((terminal)) && places+=(terminal)
for n in "${counts[@]}"; do
  dir=$work/zips-$n
  if [[ ! -f $dir/.complete ]]; then
    echo "making $n archives in $dir ..." >&2
    make_archives "$dir" "$n"
  fi
  for place in "${places[@]}"; do
    clean "$dir"
    for catalog in empty full; do
      archivers_row "$n" "$dir"
      batch_row "$n" "$dir" "$place-$catalog"
    done
  done
done

# The ratio and the time per archive, each batch against the archivers run
# just before it; then the README's table: ms per file (ratio), and the
# batches' own peak memory.
printf '%s\n' "${rows[@]}" | awk -F, -v csv="$csv" '
  function range(lo, hi, digits,   a, b) {
    a = sprintf("%." digits "f", lo)
    b = sprintf("%." digits "f", hi)
    return a == b ? a : a "–" b
  }
  function group(n,   s, out) {
    s = sprintf("%d", n)
    out = ""
    while (length(s) > 3) {
      out = "," substr(s, length(s) - 2) out
      s = substr(s, 1, length(s) - 3)
    }
    return s out
  }
  BEGIN {
    OFS = ","
    print "n,run,wall_s,ms_per_file,ratio,user_s,sys_s,peak_kib,own_peak_kib,catalog_bytes,terminal_bytes,check" > csv
    printf "%7s %-15s %9s %9s %7s %8s %8s %9s %9s %10s %10s  %s\n", "N", "run",
      "wall s", "ms/file", "ratio", "user s", "sys s", "peak KiB", "own KiB",
      "catalog B", "drawn B", "check"
  }
  {
    n = $1; run = $2
    if (run == "archivers") base = $3
    ratio = base > 0 ? $3 / base : 0
    ms = $3 * 1000 / n
    print n, run, $3, sprintf("%.4f", ms), sprintf("%.3f", ratio), $4, $5, $6, $7, $8, $9, $10 > csv
    printf "%7d %-15s %9.3f %9.4f %7.3f %8.3f %8.3f %9d %9d %10d %10d  %s\n", n, run,
      $3, ms, ratio, $4, $5, $6, $7, $8, $9, $10
    if (!(n in seen)) { seen[n] = 1; order[++count] = n }
    if (run == "archivers") {
      if (!((n, "a") in lo) || ms < lo[n, "a"]) lo[n, "a"] = ms
      if (!((n, "a") in hi) || ms > hi[n, "a"]) hi[n, "a"] = ms
    } else {
      cell[n, run] = sprintf("%.2f (%.2f)", ms, ratio)
      if ($10 != "ok") cell[n, run] = cell[n, run] " " $10
      mib = $7 / 1024
      if (!((n, "p") in lo) || mib < lo[n, "p"]) lo[n, "p"] = mib
      if (!((n, "p") in hi) || mib > hi[n, "p"]) hi[n, "p"] = mib
      if (run ~ /^terminal/) terminal = 1
    }
  }
  END {
    print ""
    printf "| N | archivers alone | batch, no catalog | batch, full catalog |"
    if (terminal) printf " on a terminal, no catalog | on a terminal, full catalog |"
    print " own peak |"
    printf "|---|---|---|---|"
    if (terminal) printf "---|---|"
    print "---|"
    for (i = 1; i <= count; i++) {
      n = order[i]
      printf "| %s | %s | %s | %s |", group(n), range(lo[n, "a"], hi[n, "a"], 2),
        cell[n, "batch-empty"], cell[n, "batch-full"]
      if (terminal) printf " %s | %s |", cell[n, "terminal-empty"], cell[n, "terminal-full"]
      printf " %s MiB |\n", range(lo[n, "p"], hi[n, "p"], 1)
    }
  }'
echo "written: $csv" >&2

if ((parts)); then
  for n in "${counts[@]}"; do
    dir=$work/zips-$n
    echo "== N=$n: the steps one by one"
    "$build/batch_parts" "$dir" "$unzip_path"
    for how in null pipe pty fork-pty; do
      eval "$("$runner" archivers "$dir" "$unzip_path" "$zip_tail" "$how")"
      awk -v how="$how" -v t="$wall_s" -v n="$n" \
        'BEGIN { printf "archivers %-12s %10.3f s %10.4f ms/file\n", how, t, t * 1000 / n }'
    done
    clean "$dir"
  done
fi

if ((micro)); then
  "$build/catalog_bench" --benchmark_counters_tabular=true
fi
