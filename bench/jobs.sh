#!/usr/bin/env bash
# The look-ahead benchmark: notepull '*.*' over N archives, 3 in 4 ZIP and
# 1 in 4 ARJ (bench/sets.sh's set "archives"), with J archivers at once
# (NOTEPULL_JOBS), against the archivers alone J at a time run exactly as
# the batch runs them.
#
#   bench/jobs.sh [-r ROUNDS] [--terminal] [--jobs "J ..."]
#                 [--program-build DIR] [--raw FILE] [N]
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
# Prints for each cell min / median / max ms per archive, the median's
# ratios to the archivers alone J at a time and one at a time, CPU per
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
while (($#)); do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    --terminal) terminal=1; shift ;;
    --jobs) read -ra jobs <<<"$2"; shift 2 ;;
    --program-build) program_build=$2; shift 2 ;;
    --raw) raw=$2; shift 2 ;;
    -h|--help) sed -n '2,38p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
n=${1:-10000}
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
bin=$work/bin-jobs
mkdir -p "$bin"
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

declare -A cells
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
    cells[archivers-$j]+="$(field wall_s "$out"):$(field written "$out"):$(field user_s "$out"):$(field sys_s "$out") "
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
      cells[$j-$catalog]+="$(field wall_s "$out"):$(field written "$out"):$(field own_cpu_s "$out"):$(field main_cpu_s "$out"):$(field own_peak_kib "$out") "
    done
  done
  echo "round $round of $rounds done" >&2
done
clean
[[ -f $first ]] || first=/dev/null

# cell -> "min med max a b c d" (ms per file; the other fields of the
# median round, CPU as ms per file, bytes as they are)
summary() {
  tr ' ' '\n' <<<"${cells[$1]}" | sed '/^$/d' | sort -t: -k1,1g |
    awk -F: -v n="$n" '{ t[NR] = $1 * 1000 / n; r[NR] = $0 }
      END { m = int((NR + 1) / 2); split(r[m], f, ":")
            printf "%.3f %.3f %.3f %s %s %s %s\n", t[1], t[m], t[NR], f[2], f[3], f[4], f[5] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b }'; }
per_file() { awk -v s="$1" -v n="$n" 'BEGIN { printf "%.3f", s * 1000 / n }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1e6 }'; }
one=
[[ -n ${cells[archivers-1]:-} ]] && read -r _ one _ _ <<<"$(summary archivers-1)"
zips=$(grep -c 'unzip' "$list")
echo
echo "N = $n ($zips ZIP, $((n - zips)) ARJ), $(nproc) processors" \
  "(affinity: $(taskset -pc $$ 2>/dev/null | sed 's/.*: //')), load before" \
  "$load_before, after $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds," \
  "$(( $(date +%s) - began )) s; the catalog $(mb "$(wc -c <"$first")")"
echo
echo "| run | ms per file (min / median / max) | ratio to archivers J at a time | ratio to archivers one at a time | CPU, ms per file: archivers' / batch's own (main thread) | bytes written: batch's own / archivers' | batch's own peak, KiB |"
echo "|---|---|---|---|---|---|---|"
for j in "${jobs[@]}"; do
  read -r mn amed mx aw au as <<<"$(summary "archivers-$j")"
  printf '| archivers alone, %s at a time | %s / %s / %s | 1.00 | %s | %s | %s | |\n' \
    "$j" "$mn" "$amed" "$mx" "$(ratio "$amed" "$one")" \
    "$(per_file "$(awk -v u="$au" -v s="$as" 'BEGIN { print u + s }')")" \
    "$(mb "$aw")"
  for catalog in "${catalogs[@]}"; do
    read -r mn md mx w cpu main_cpu peak <<<"$(summary "$j-$catalog")"
    case $catalog in
      empty) what="no catalog" ;;
      full) what="full catalog" ;;
      terminal) what="full catalog, on a terminal" ;;
    esac
    printf '| J = %s, %s | %s / %s / %s | %s | %s | %s (%s) | %s / %s | %s |\n' "$j" \
      "$what" "$mn" "$md" "$mx" "$(ratio "$md" "$amed")" "$(ratio "$md" "$one")" \
      "$(per_file "$cpu")" "$(per_file "$main_cpu")" "$(mb $((w - aw)))" \
      "$(mb "$aw")" "$peak"
  done
done
