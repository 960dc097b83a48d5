#!/usr/bin/env bash
# The look-ahead benchmark: notepull '*.*' over N archives, 3 in 4 ZIP and
# 1 in 4 ARJ (bench/sets.sh's set "archives"), with J archivers at once
# (NOTEPULL_JOBS), against the archivers alone J at a time run exactly as
# the batch runs them.
#
#   bench/jobs.sh [-r ROUNDS] [--terminal] [--jobs "J ..."]
#                 [--program-build DIR] [--raw FILE] [N]
#   bench/jobs.sh --table FILE      (the table of an earlier run's raw FILE)
#                     (default: 3 rounds, J = 1 2 4 8 15, N = 10000)
#
# The archivers alone are bench_runner's `commands` with `passed=` runs: a
# thread a slot, each archive opened and handed on descriptor 3 behind a
# link of its name in the slot's extraction directory (which is the
# archiver's working directory), unzip or arj with the batch's command
# tail, its output read from a pipe, FILE_ID.DIZ and the link removed after
# each run.  Each round runs, for every J in turn, the archivers alone J at
# a time, then a batch with no catalog and one over the full catalog it
# left, nothing shown; with --terminal also each full-catalog batch on an
# 80x25 pseudo-terminal that shows the screen.  Each batch is checked: exit
# code 0, no ERROR.LOG, N catalog lines, none the default text, every
# catalog byte for byte the first.
#
# Prints for each cell min / median / max ms per archive, the ratios to
# the archivers alone J at a time (the median of each round's: the batch
# against the archivers run just before it) and one at a time, CPU per
# archive (the archivers': their user + system time; the batch's own, its
# children not counted: all of it and its main thread's), the bytes
# written (wchar) and the batch's own highest peak memory.  The batch's
# wchar includes its reaped archivers' (the kernel adds a child's in at
# the wait): its own bytes are its wchar less the archivers' alone at the
# same J, the same runs of the same archivers.  Then the machine's
# processors, its load before and after, the run's time and the size of
# the catalog.
#
# The program is built from this tree into $NOTEPULL_BENCH_BUILD (default
# build-bench), or taken already built and configured-to-be from
# --program-build DIR (notepull, notepull-config, notepull-reader there).
# Every run's raw line goes to --raw FILE (default $work/jobs-N.raw).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
rounds=3
terminal=0
jobs=()
program_build=
raw=
table_of=
while (($#)); do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    --terminal) terminal=1; shift ;;
    --jobs) read -ra jobs <<<"$2"; shift 2 ;;
    --program-build) program_build=$2; shift 2 ;;
    --raw) raw=$2; shift 2 ;;
    --table) table_of=$2; shift 2 ;;
    -h|--help) sed -n '2,39p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
n=${1:-10000}
# raw file -> the table of its runs.  A cell's rounds give min / median /
# max ms per file; the ratio to the archivers J at a time is the median of
# each round's (the batch against the archivers run just before it, the
# machine's speed drifting from minute to minute); the ratio to one at a
# time is the median's against theirs; the other fields are the median
# round's, the peak the highest.
table() {
  awk '
    function ms(w) { return w * 1000 / n }
    function mb(b) { return sprintf("%.2f MB", b / 1e6) }
    function sortk(a, c,   i, j, t) {  # a[1..c] ascending, by value
      for (i = 2; i <= c; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > t + 0; j--) a[j + 1] = a[j]; a[j + 1] = t }
    }
    {
      delete f
      for (i = 1; i <= NF; i++) { k = $i; sub(/=.*/, "", k); v = $i; sub(/^[^=]*=/, "", v); f[k] = v }
    }
    $1 == "info" { for (k in f) info[k] = f[k]; next }
    {
      c = f["j"] "," f["run"]; r = ++count[c]
      wall[c, r] = f["wall_s"]; round_of[c, r] = f["round"]
      for (k in f) field[c, r, k] = f[k]
      if (f["run"] == "archivers") ref[f["j"], f["round"]] = f["wall_s"]
      if (f["own_peak_kib"] + 0 > peak[c]) peak[c] = f["own_peak_kib"] + 0
    }
    # cell -> the index of its median round (by wall time); min, max too
    function median(c,   i, j, k, t, w, idx) {
      k = count[c]
      for (i = 1; i <= k; i++) w[i] = wall[c, i] " " i
      for (i = 2; i <= k; i++) { t = w[i]; for (j = i - 1; j >= 1 && (w[j] + 0) > (t + 0); j--) w[j + 1] = w[j]; w[j + 1] = t }
      lo = w[1] + 0; hi = w[k] + 0
      split(w[int((k + 1) / 2)], idx, " ")
      return idx[2]
    }
    function paired(c, j,   i, k, q) {  # the median of the rounds ratios
      k = 0
      for (i = 1; i <= count[c]; i++) if ((j, round_of[c, i]) in ref) q[++k] = wall[c, i] / ref[j, round_of[c, i]]
      if (k == 0) return ""
      sortk(q, k)
      return sprintf("%.2f", q[int((k + 1) / 2)])
    }
    END {
      n = info["n"]; gsub(/,/, " ", info["load_before"]); gsub(/,/, " ", info["load_after"])
      printf "N = %d (%d ZIP, %d ARJ), %s processors (affinity: %s), load before %s, after %s, %s rounds, %s s; the catalog %s\n\n", n, info["zips"], n - info["zips"], info["cpus"], info["affinity"], info["load_before"], info["load_after"], info["rounds"], info["seconds"], mb(info["catalog_bytes"])
      print "| run | ms per file (min / median / max) | ratio to archivers J at a time (each round paired) | ratio to archivers one at a time | CPU, ms per file: archivers'"'"' / batch'"'"'s own (main thread) | bytes written: batch'"'"'s own / archivers'"'"' | batch'"'"'s own peak, KiB |"
      print "|---|---|---|---|---|---|---|"
      one = ""
      if (("1,archivers") in count) { m = median("1,archivers"); one = wall["1,archivers", m] }
      nj = split(info["jobs"], js, ","); nc = split(info["catalogs"], cs, ",")
      for (x = 1; x <= nj; x++) {
        j = js[x]; c = j ",archivers"; m = median(c); aw = field[c, m, "written"]; am = wall[c, m]
        printf "| archivers alone, %s at a time | %.3f / %.3f / %.3f | 1.00 | %s | %.3f | %s | |\n", j, ms(lo), ms(am), ms(hi), one == "" ? "" : sprintf("%.2f", am / one), ms(field[c, m, "user_s"] + field[c, m, "sys_s"]), mb(aw)
        for (y = 1; y <= nc; y++) {
          c = j "," cs[y]; m = median(c); w = wall[c, m]
          what = cs[y] == "empty" ? "no catalog" : cs[y] == "full" ? "full catalog" : "full catalog, on a terminal"
          printf "| J = %s, %s | %.3f / %.3f / %.3f | %s | %s | %.3f (%.3f) | %s / %s | %d |\n", j, what, ms(lo), ms(w), ms(hi), paired(c, j), one == "" ? "" : sprintf("%.2f", w / one), ms(field[c, m, "own_cpu_s"]), ms(field[c, m, "main_cpu_s"]), mb(field[c, m, "written"] - aw), mb(aw), peak[c]
        }
      }
    }' "$1"
}
if [[ -n $table_of ]]; then
  table "$table_of"
  exit 0
fi

((${#jobs[@]})) || jobs=(1 2 4 8 15)
work=${NOTEPULL_BENCH_DIR:-/tmp/notepull-bench}
build=${NOTEPULL_BENCH_BUILD:-$root/build-bench}
raw=${raw:-$work/jobs-$n.raw}
began=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for tool in zip unzip arj; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
unzip_path=$(command -v unzip)
arj_path=$(command -v arj)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(bench_runner)
[[ -n $program_build ]] || targets+=(notepull notepull-config notepull-reader)
cmake --build "$build" -j6 --target "${targets[@]}" >/dev/null
from=${program_build:-$build}
# A copy of the program for this run alone: another run may be using
# another build's at the same time.
mkdir -p "$work"
bin=$(mktemp -d "$work/bin-jobs.XXXXXX")
trap 'rm -rf "$bin"' EXIT
cp "$from/notepull" "$from/notepull-reader" "$bin/"
"$from/notepull-config" "$bin/notepull" "$arj_path" "$unzip_path" \
  "<No Description Found>" >/dev/null
program=$bin/notepull
runner=$build/bench_runner

# shellcheck source=bench/sets.sh
. "$here/sets.sh"
dir=$(make_set archives "$work" "$n")

# The batch's command tails (archive/extract.cc: UnzipTail, ArjTail).
zip_tail='-C -o -P NOPASSWORD {NAME} FILE_ID.DIZ'
arj_tail='e -y -p -2h {NAME} [Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz]'
list=$work/archives-$n.list
if [[ ! -s $list ]]; then
  set_files archives "$n" | while IFS=$'\t' read -r _ kind name; do
    if [[ $kind == zip ]]; then
      echo "passed=$name	$name	$unzip_path	${zip_tail// /	}"
    else
      echo "passed=$name	$name	$arj_path	${arj_tail// /	}"
    fi
  done >"$list.tmp"
  mv "$list.tmp" "$list"
fi

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
clean() { rm -rf "$dir/DESCRIPT.ION" "$dir/ERROR.LOG" "$dir"/bench-extract-*; }
first=$work/archives-$n.ION
rm -f "$first"
: >"$raw"
catalogs=(empty full)
((terminal)) && catalogs+=(terminal)
for ((round = 1; round <= rounds; round++)); do
  for j in "${jobs[@]}"; do
    clean
    out=$("$runner" commands "$dir" "$list" "$j")
    echo "round=$round j=$j run=archivers $out" >>"$raw"
    [[ $(field failures "$out") == 0 ]] ||
      { echo "archivers alone ($j at a time) failed: $out" >&2; exit 1; }
    for catalog in "${catalogs[@]}"; do
      [[ $catalog == empty ]] && clean
      if [[ $catalog == terminal ]]; then
        out=$(NOTEPULL_JOBS=$j "$runner" batch-terminal "$dir" 80 25 "$program" '*.*')
      else
        out=$(NOTEPULL_JOBS=$j "$runner" batch "$dir" "$program" '*.*')
      fi
      echo "round=$round j=$j run=$catalog $out" >>"$raw"
      lines=$(grep -c $'\r$' "$dir/DESCRIPT.ION" || true)
      [[ $(field exit "$out") == 0 && ! -e $dir/ERROR.LOG && $lines == "$n" ]] || {
        echo "J=$j $catalog failed ($lines catalog lines): $out" >&2; exit 1; }
      ! grep -q 'No Description Found' "$dir/DESCRIPT.ION" ||
        { echo "J=$j $catalog: the default text in the catalog" >&2; exit 1; }
      [[ -f $first ]] || cp "$dir/DESCRIPT.ION" "$first"
      cmp -s "$dir/DESCRIPT.ION" "$first" ||
        { echo "J=$j $catalog: another catalog than the first" >&2; exit 1; }
    done
  done
  echo "round $round of $rounds done" >&2
done
clean
zips=$(grep -c 'unzip' "$list")
echo "info n=$n zips=$zips cpus=$(nproc)" \
  "affinity=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //')" \
  "load_before=${load_before// /,} load_after=$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' ,)" \
  "rounds=$rounds seconds=$(($(date +%s) - began))" \
  "catalog_bytes=$(wc -c <"$first") catalogs=$(IFS=,; echo "${catalogs[*]}")" \
  "jobs=$(IFS=,; echo "${jobs[*]}")" >>"$raw"
table "$raw"
