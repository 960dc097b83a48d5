#!/usr/bin/env bash
# The batch benchmark: notepull over N real ZIP archives against the
# archivers alone.
#
#   bench/run.sh [-o CSV] [--no-terminal] [--micro] [--parts] [--new-only]
#                [-r ROUNDS] [N ...]     (default N: 100 1000 10000 100000)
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
#                   with --no-terminal;
#   new             notepull /NEW '*.ZIP' over the full catalog with 10 new
#                   archives beside the N described ones (NP00001.ZIP on
#                   get NPNEW001.ZIP to NPNEW010.ZIP, made once and moved in
#                   for this case only): the nightly job of a growing
#                   collection.  ROUNDS runs (default 3), each from the same
#                   catalog of N lines; checked: exit code 0, no ERROR.LOG,
#                   N + 10 lines, the N lines before them byte for byte as
#                   they were.  The full catalog is kept as $work/full-N.ION
#                   (written by a first batch when it is missing), so
#                   --new-only runs this case alone without the other rows.
# It prints a table and writes it as CSV (default bench/results.csv): wall
# time, time per archive, the ratio to the archivers run just before, CPU
# time, peak memory (ru_maxrss of the child, which for a batch takes in the
# archivers it ran, and the batch's own VmHWM) and the bytes drawn on the
# terminal; then the same in the README's form.  Each batch is checked:
# exit code 0, no ERROR.LOG, one catalog line per archive, and every
# catalog byte for byte the first.
#
# The /NEW rows get their own table: the whole run's time, min / median /
# max over the rounds.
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
new_only=0
rounds=3
counts=()
while (($#)); do
  case $1 in
    -o) csv=$2; shift 2 ;;
    --micro) micro=1; shift ;;
    --parts) parts=1; shift ;;
    --no-terminal) terminal=0; shift ;;
    --new-only) new_only=1; shift ;;
    -r) rounds=$2; shift 2 ;;
    -h|--help) sed -n '2,52p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# Archive i of N: NPnnnnn.ZIP (or the name $2) with a FILE_ID.DIZ of 2 to
# 12 lines (some longer than the 40 characters an entry keeps) and a program
# file of a few KB.  Made in the current directory, which must be a staging
# directory below the one the archive goes to.
make_archive() {
  local i=$1 name=${2:-$(printf 'NP%05d.ZIP' "$1")} lines l
  lines=$((2 + i % 11))
  {
    printf '%s - benchmark archive number %d\r\n' "${name%.ZIP}" "$i"
    for ((l = 2; l <= lines; l++)); do
      printf 'Line %d of the description of archive %d, long enough to be cut\r\n' \
        "$l" "$i"
    done
  } >FILE_ID.DIZ
  head -c $((1024 + (i * 37) % 4096)) /dev/urandom >GAME.EXE
  zip -q -X "../$name" FILE_ID.DIZ GAME.EXE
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

# The /NEW case: the 10 new archives moved in beside the N described ones,
# ROUNDS runs of notepull /NEW, each from the full catalog of N lines.
new_rows=()
new_case() {  # n dir
  local n=$1 dir=$2 full=$work/full-$1.ION out r lines check i
  local wall_s user_s sys_s peak_kib own_peak_kib exit runs failures
  local terminal_bytes written
  if [[ ! -f $full ]]; then
    echo "N=$n: a first batch, for the full catalog ..." >&2
    clean "$dir"
    eval "$("$runner" batch "$dir" "$program" '*.ZIP')"
    [[ $exit == 0 && -f $dir/DESCRIPT.ION ]] ||
      { echo "the first batch over $dir failed (exit $exit)" >&2; exit 1; }
    cp "$dir/DESCRIPT.ION" "$full"
  fi
  if [[ ! -f $work/new/.complete ]]; then
    rm -rf "$work/new"
    mkdir -p "$work/new/stage"
    (cd "$work/new/stage" &&
      for ((i = 1; i <= 10; i++)); do
        make_archive "$i" "$(printf 'NPNEW%03d.ZIP' "$i")"
      done)
    rm -rf "$work/new/stage"
    touch "$work/new/.complete"
  fi
  cp "$work"/new/NPNEW*.ZIP "$dir/"
  for ((r = 1; r <= rounds; r++)); do
    clean "$dir"
    cp "$full" "$dir/DESCRIPT.ION"
    echo "N=$n: /NEW with 10 new, round $r ..." >&2
    out=$("$runner" batch "$dir" "$program" /NEW '*.ZIP')
    eval "$out"
    lines=$( (tr -cd '\n' <"$dir/DESCRIPT.ION" || true) 2>/dev/null | wc -c)
    check=ok
    if [[ $exit != 0 ]]; then
      check="FAIL(exit $exit)"
    elif [[ -e $dir/ERROR.LOG ]]; then
      check="FAIL(ERROR.LOG)"
    elif [[ $lines != $((n + 10)) ]]; then
      check="FAIL($lines lines)"
    elif ! cmp -s -n "$(stat -c %s "$full")" "$full" "$dir/DESCRIPT.ION"; then
      check="FAIL(old lines changed)"
    fi
    new_rows+=("$n,$r,$wall_s,$user_s,$sys_s,$own_peak_kib,$check")
  done
  rm -f "$dir"/NPNEW*.ZIP
  clean "$dir"
}

places=(batch)
((terminal)) && places+=(terminal)
for n in "${counts[@]}"; do
  dir=$work/zips-$n
  if [[ ! -f $dir/.complete ]]; then
    echo "making $n archives in $dir ..." >&2
    make_archives "$dir" "$n"
  fi
  rm -f "$dir"/NPNEW*.ZIP  # left by a run that was cut short
  if ((!new_only)); then
    for place in "${places[@]}"; do
      clean "$dir"
      for catalog in empty full; do
        archivers_row "$n" "$dir"
        batch_row "$n" "$dir" "$place-$catalog"
      done
    done
    cp "$work/first.ION" "$work/full-$n.ION"
  fi
  new_case "$n" "$dir"
done

# The ratio and the time per archive, each batch against the archivers run
# just before it; then the README's table: ms per file (ratio), and the
# batches' own peak memory.
((${#rows[@]})) && printf '%s\n' "${rows[@]}" | awk -F, -v csv="$csv" '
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
((${#rows[@]})) && echo "written: $csv" >&2

# The /NEW case: each round, then min / median / max of the whole run.
printf '%s\n' "${new_rows[@]}" | sort -t, -k1,1n -k3,3g | awk -F, '
  BEGIN {
    printf "\n%7s %5s %9s %8s %8s %9s  %s\n", "N", "round", "wall ms",
      "user s", "sys s", "own KiB", "check"
  }
  {
    printf "%7d %5d %9.1f %8.3f %8.3f %9d  %s\n", $1, $2, $3 * 1000, $4, $5,
      $6, $7
    if (!($1 in count)) order[++groups] = $1
    t[$1, ++count[$1]] = $3 * 1000
    if ($7 != "ok") bad[$1] = bad[$1] " " $7
  }
  END {
    print ""
    print "| N described, 10 new | notepull /NEW, ms: min / median / max | rounds |"
    print "|---|---|---|"
    for (g = 1; g <= groups; g++) {
      n = order[g]; c = count[n]
      median = c % 2 ? t[n, (c + 1) / 2] : (t[n, c / 2] + t[n, c / 2 + 1]) / 2
      printf "| %d | %.0f / %.0f / %.0f%s | %d |\n", n, t[n, 1], median, t[n, c],
        bad[n], c
    }
  }'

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
