#!/usr/bin/env bash
# The mixed file area benchmark: notepull '*.*' over N files in one
# directory, a third of them with long names and a fifth in the formats the
# program reads itself, against the same files' archivers alone, one and J
# at a time.
#
#   bench/mixed.sh [-r ROUNDS] [--jobs "J ..."] [--program-build DIR] [N]
#                     (default: 1 round, J = 1 and all CPUs, N = 10000)
#
# The program is built from this tree into $NOTEPULL_BENCH_BUILD (default
# build-bench), or taken already built from --program-build DIR.
#
# The files are bench/sets.sh's set "mixed" (made once, kept under
# $NOTEPULL_BENCH_DIR, default /tmp/notepull-bench, as mixed-N): every
# fifth in a format the program reads itself (7z, .TGZ, .LZH, .CAB), of
# the others one in four ARJ, the rest ZIP; every third with a long name.
# The archivers alone are bench_runner's `commands`: unzip and arj with the
# batch's command tails (in a directory of their own, the archive linked
# into it under its 8.3 alias for the run, as the batch hands it), and
# notepull-reader as the batch starts it (its format word and the name;
# descriptor 3 the archive, descriptor 4 a memfd for the reply), all output
# to /dev/null, one at a time and J at a time.  Each round runs,
# interleaved, the archivers alone for every J, then for every J a batch
# with no catalog and one over the full catalog it left, nothing shown.
# Each batch is checked: exit code 0, N catalog lines, none of them the
# default text, every catalog byte for byte the first, no ERROR.LOG.  Then
# each kind's archiver alone, one at a time over that kind's files, for its
# cost per file.  Prints ms per file, min / median / max over the rounds,
# the median's ratios to the archivers alone one at a time and J at a time,
# the batch's own CPU and peak memory, with the machine's processors and
# load.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
rounds=1
jobs=()
program_build=
while (($#)); do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    --jobs) read -ra jobs <<<"$2"; shift 2 ;;
    --program-build) program_build=$2; shift 2 ;;
    -h|--help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
n=${1:-10000}
work=${NOTEPULL_BENCH_DIR:-/tmp/notepull-bench}
build=${NOTEPULL_BENCH_BUILD:-$root/build-bench}
for tool in zip unzip arj 7z tar gcab jlha; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
unzip_path=$(command -v unzip)
arj_path=$(command -v arj)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(bench_runner)
[[ -n $program_build ]] || targets+=(notepull notepull-config notepull-reader)
cmake --build "$build" -j6 --target "${targets[@]}" >/dev/null
from=${program_build:-$build}
# The reader is found beside the program.
# A copy of the program for this run alone: another run may be using
# another build's at the same time.
mkdir -p "$work"
bin=$(mktemp -d "$work/bin-mixed.XXXXXX")
trap 'rm -rf "$bin"' EXIT
cp "$from/notepull" "$from/notepull-reader" "$bin/"
"$from/notepull-config" "$bin/notepull" "$arj_path" "$unzip_path" \
  "<No Description Found>" >/dev/null
program=$bin/notepull
reader=$bin/notepull-reader
runner=$build/bench_runner

# The batch's command tails (archive/extract.cc: UnzipTail, ArjTail).
zip_tail='-C -o -P NOPASSWORD {NAME} FILE_ID.DIZ'
arj_tail='e -y -p -2h {NAME} [Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz]'

# shellcheck source=bench/sets.sh
. "$here/sets.sh"
dir=$(make_set mixed "$work" "$n")

# The archivers alone: one list of every file's run, and one of each kind.
lists=$work/mixed-$n-lists
rm -rf "$lists"
mkdir -p "$lists"
while IFS=$'\t' read -r i kind name; do
  # The batch hands unzip and arj the archive linked into their directory
  # under its 8.3 alias (MYGAME~1.ZIP), alone there.
  alias=$name
  ((i % 3 == 0)) && alias=GAMEPA~1.${kind^^}
  case $kind in
    zip) line="linked=$alias	$name	$unzip_path	${zip_tail// /	}" ;;
    arj) line="linked=$alias	$name	$arj_path	${arj_tail// /	}" ;;
    *)
      case $kind in
        tgz) word=tar.gz ;;
        *) word=$kind ;;
      esac
      # The batch splits the name at blanks, as it does every tail.
      line="handed	$name	$reader	$word	${name// /	}" ;;
  esac
  echo "$line" >>"$lists/all"
  echo "$line" >>"$lists/$kind"
done < <(set_files mixed "$n")

cpus=$(nproc)
((${#jobs[@]})) || jobs=(1 "$cpus")
declare -A cells
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
clean() { rm -rf "$dir/DESCRIPT.ION" "$dir/ERROR.LOG" "$dir"/.bench-extract* "$dir"/bench-extract-*; }
alone() {  # list K -> wall seconds; every run must succeed
  local out
  out=$("$runner" commands "$dir" "$1" "$2")
  [[ $(field failures "$out") == 0 ]] ||
    { echo "archivers alone ($1, $2 at a time) failed: $out" >&2; exit 1; }
  field wall_s "$out"
}
rm -f "$work/mixed-$n.ION"
for ((round = 1; round <= rounds; round++)); do
  clean
  for j in "${jobs[@]}"; do
    cells[archivers-$j]+="$(alone "$lists/all" "$j"):0:0 "
  done
  for j in "${jobs[@]}"; do
    for catalog in empty full; do
      [[ $catalog == empty ]] && clean
      out=$(NOTEPULL_JOBS=$j "$runner" batch "$dir" "$program" '*.*')
      lines=$(grep -c $'\r$' "$dir/DESCRIPT.ION" || true)
      [[ $(field exit "$out") == 0 && ! -e $dir/ERROR.LOG && $lines == "$n" ]] || {
        echo "J=$j $catalog failed ($lines catalog lines): $out" >&2; exit 1; }
      ! grep -q 'No Description Found' "$dir/DESCRIPT.ION" ||
        { echo "J=$j $catalog: the default text in the catalog" >&2; exit 1; }
      [[ -f $work/mixed-$n.ION ]] || cp "$dir/DESCRIPT.ION" "$work/mixed-$n.ION"
      cmp -s "$dir/DESCRIPT.ION" "$work/mixed-$n.ION" ||
        { echo "J=$j $catalog: another catalog than the first" >&2; exit 1; }
      cells[$j-$catalog]+="$(field wall_s "$out"):$(field own_cpu_s "$out"):$(field own_peak_kib "$out") "
    done
  done
  echo "round $round of $rounds done" >&2
done
# shellcheck source=bench/table.sh
. "$(dirname "$0")/table.sh"
echo
echo "N = $n ($(wc -l <"$lists/zip") ZIP, $(wc -l <"$lists/arj") ARJ," \
  "$(cat "$lists"/{7z,tgz,lzh,cab} | wc -l) 7z/TGZ/LZH/CAB," \
  "$(grep -c '^[^	]*	Game Pack' "$lists/all") long names)," \
  "$cpus processors, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds"
echo
jobs_table "$n" "" catalog
# Each kind's archiver alone, one at a time over that kind's files.
echo
echo "| kind | files | archiver alone | ms per file, one at a time | ratio to unzip |"
echo "|---|---|---|---|---|"
zip_ms=""
for kind in zip arj 7z tgz lzh cab; do
  count=$(wc -l <"$lists/$kind")
  ms=$(awk -v t="$(alone "$lists/$kind" 1)" -v c="$count" 'BEGIN { printf "%.3f", t * 1000 / c }')
  [[ -z $zip_ms ]] && zip_ms=$ms
  case $kind in
    zip) who=unzip ;;
    arj) who=arj ;;
    tgz) who="notepull-reader tar.gz" ;;
    *) who="notepull-reader $kind" ;;
  esac
  printf '| %s | %s | %s | %s | %s |\n' "${kind^^}" "$count" "$who" "$ms" \
    "$(ratio "$ms" "$zip_ms")"
done
clean
