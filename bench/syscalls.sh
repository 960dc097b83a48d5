#!/usr/bin/env bash
# The batch's system calls a file, and J = 1 against J at once byte for
# byte, over bench/sets.sh's set "archives" (3 in 4 ZIP, 1 in 4 ARJ).
#
#   bench/syscalls.sh [-j J] [--program-build DIR] [--keep DIR] [N]
#                     (default: J = 15, N = 1000)
#
# First the check: notepull '*.*' with no catalog at J = 1 and at J, then
# each again over the full catalog the J = 1 run left; each pair must
# leave the same DESCRIPT.ION and ERROR.LOG (or none) and write the same
# standard output and error, byte for byte.
# Then a batch at J with no catalog and one over the full catalog under
# strace -ff (every thread and child in a file of its own): the calls of
# the main thread, of the batch's other threads (they start the archivers)
# and of a child before its execve (over the children traced: their ids
# come round again over many), by call, per file; and the
# bytes the batch's own write calls wrote (write, pwrite64, writev,
# pwritev, pwritev2 of its threads; its children's not counted) against
# the catalog's size.  The traces are kept in --keep DIR (default a
# directory removed at the end).
# The program is built or taken as bench/jobs.sh does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
j=15
program_build=
keep=
while (($#)); do
  case $1 in
    -j) j=$2; shift 2 ;;
    --program-build) program_build=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
n=${1:-1000}
work=${NOTEPULL_BENCH_DIR:-/tmp/notepull-bench}
build=${NOTEPULL_BENCH_BUILD:-$root/build-bench}
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }
if [[ -z $program_build ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j6 --target notepull notepull-config notepull-reader >/dev/null
fi
from=${program_build:-$build}
# A copy of the program for this run alone: another run may be using
# another build's at the same time.
mkdir -p "$work"
bin=$(mktemp -d "$work/bin-syscalls.XXXXXX")
trap 'rm -rf "$bin"' EXIT
cp "$from/notepull" "$from/notepull-reader" "$bin/"
"$from/notepull-config" "$bin/notepull" "$(command -v arj)" \
  "$(command -v unzip)" "<No Description Found>" >/dev/null
program=$bin/notepull

# shellcheck source=bench/sets.sh
. "$here/sets.sh"
dir=$(make_set archives "$work" "$n")
out=${keep:-$(mktemp -d)}
mkdir -p "$out"
[[ -n $keep ]] || trap 'rm -rf "$out" "$bin"' EXIT
clean() { rm -f "$dir/DESCRIPT.ION" "$dir/ERROR.LOG"; }

# jobs name: a batch in the set's directory, its catalog, log, standard
# output and error kept as $out/name.*
batch() {
  (cd "$dir" && NOTEPULL_JOBS=$1 "$program" '*.*' </dev/null \
    >"$out/$2.stdout" 2>"$out/$2.stderr") || echo "exit $?" >>"$out/$2.stderr"
  cp "$dir/DESCRIPT.ION" "$out/$2.ion"
  if [[ -e $dir/ERROR.LOG ]]; then cp "$dir/ERROR.LOG" "$out/$2.log"; else : >"$out/$2.log"; fi
}
same() {  # a b -> "identical" or what differs
  local what differ=()
  for what in ion log stdout stderr; do
    cmp -s "$out/$1.$what" "$out/$2.$what" || differ+=("$what")
  done
  ((${#differ[@]})) && echo "DIFFERENT: ${differ[*]}" || echo identical
}
clean
batch 1 j1-empty
clean
batch "$j" jn-empty
cp "$out/j1-empty.ion" "$dir/DESCRIPT.ION"
rm -f "$dir/ERROR.LOG"
batch 1 j1-full
cp "$out/j1-empty.ion" "$dir/DESCRIPT.ION"
rm -f "$dir/ERROR.LOG"
batch "$j" jn-full
echo "N = $n, J = 1 against J = $j (catalog, ERROR.LOG, standard output and error):"
echo "  no catalog: $(same j1-empty jn-empty); full catalog: $(same j1-full jn-full)"
echo "  catalog $(wc -c <"$out/j1-empty.ion") bytes, $(grep -c $'\r$' "$out/j1-empty.ion") lines," \
  "ERROR.LOG $(wc -c <"$out/j1-empty.log") bytes, output $(wc -c <"$out/j1-empty.stdout") bytes"

# catalog -> the traces of one batch at J under $out/trace-catalog/
trace() {
  rm -rf "$out/trace-$1"
  mkdir -p "$out/trace-$1"
  (cd "$dir" && NOTEPULL_JOBS=$j strace -ff -qq -o "$out/trace-$1/t" "$program" '*.*' \
    </dev/null >/dev/null 2>&1) || true
}
clean
trace empty
trace full
clean

# catalog -> a line "who name" for each call of the trace's files (who:
# main, thread, child; a child's calls up to its execve), and a line
# "written who bytes" for each write call of the batch's own threads
tally() {
  awk -v program="$program" '
    function flush() {
      if (file == "") return
      who = execs == 0 ? "thread" : (is_main ? "main" : "child")
      for (k = 1; k <= count; k++) print who, names[k]
      if (who != "child") print "written", who, bytes
    }
    FNR == 1 { flush(); file = FILENAME; count = 0; execs = 0; is_main = 0
               bytes = 0; done = 0 }
    done || /^(\+\+\+|---)/ { next }
    { name = $0; sub(/\(.*/, "", name); if (name !~ /^[a-z_0-9]+$/) next
      names[++count] = name
      if (name == "execve") {
        execs++
        if (index($0, "execve(\"" program "\"") == 1) is_main = 1
        else done = 1
      }
      if (name ~ /^(write|pwrite64|writev|pwritev|pwritev2)$/ &&
          match($0, /= [0-9]+$/)) bytes += substr($0, RSTART + 2) }
    END { flush() }' "$out/trace-$1"/t.*
}
tally empty | sed 's/^/empty /' >"$out/tally"
tally full | sed 's/^/full /' >>"$out/tally"
own_written() {  # catalog -> bytes the batch's own write calls returned
  awk -v c="$1" '$1 == c && $2 == "written" { s += $4 } END { print s + 0 }' "$out/tally"
}
table() { grep -v '^[a-z]* written ' "$out/tally"; }
echo
echo "System calls a file, J = $j (strace -ff; N = $n):"
echo
echo "| call | main thread, no catalog | main thread, full catalog | other threads, no catalog | a child before its execve, no catalog |"
echo "|---|---|---|---|---|"
table | awk -v n="$n" '
  { c[$3] += 0; k[$1 " " $2 " " $3]++; if ($1 == "empty" || $2 == "main") seen[$3] = 1 }
  END {
    # A file a child, one execve in each; over many children their ids
    # come round again and the file of a later child takes the place of
    # an earlier one, so they count a child, not a file.
    children = k["empty child execve"]
    for (name in seen) {
      m = k["empty main " name] / n; f = k["full main " name] / n
      o = k["empty thread " name] / n; ch = k["empty child " name] / children
      tm += m; tf += f; to += o; tc += ch
      if (m + f + o + ch < 0.01) continue
      printf "%09.3f| %s | %.2f | %.2f | %.2f | %.2f |\n", 99999 - m, name, m, f, o, ch
    }
    printf "%09.3f| all | %.2f | %.2f | %.2f | %.2f |\n", -1, tm, tf, to, tc
  }' | sort | sed 's/^[^|]*|/|/'
echo
echo "Bytes of the batch's own write calls (its children's not counted):" \
  "no catalog $(own_written empty), full catalog $(own_written full);" \
  "the catalog is $(wc -c <"$out/j1-empty.ion") bytes."
