# The file sets of the batch benchmarks (mixed.sh, jobs.sh), sourced by
# them.  File i of a set (1 to N) holds a FILE_ID.DIZ of 2 to 12 lines and
# a program file of a few KB.
#
#   mixed     every fifth in a format the program reads itself, in turn 7z
#             (7z), .TGZ (tar), .LZH (jlha) and .CAB (gcab); of the others
#             one in four ARJ (arj), the rest ZIP (zip).  Every third has a
#             long name, such as "Game Pack 00003.v2.zip" (blanks, several
#             full stops, mixed case, the extension in small letters); the
#             others are 8.3 names such as NP00001.ZIP.
#   archives  every fourth ARJ, the rest ZIP, all 8.3 names (NP00001.ZIP,
#             NP00004.ARJ): what the archivers alone can be held against.
#
# A set is made once and kept as $work/SET-N, with $work/SET-N.complete
# beside it (a '*.*' search would find it inside); the making is not timed.

# set i -> set_kind_is: zip arj 7z tgz lzh cab
set_kind_of() {
  local set=$1 i=$2 new=(7z tgz lzh cab)
  if [[ $set == archives ]]; then
    ((i % 4 == 0)) && set_kind_is=arj || set_kind_is=zip
  elif ((i % 5 == 0)); then
    set_kind_is=${new[$(((i / 5) % 4))]}
  elif ((i % 5 == 4)); then
    set_kind_is=arj
  else
    set_kind_is=zip
  fi
}

# set i kind -> set_name_is: the file's name
set_name_of() {
  local set=$1 i=$2 ext=$3
  if [[ $set == mixed ]] && ((i % 3 == 0)); then
    printf -v set_name_is 'Game Pack %05d.v2.%s' "$i" "$ext"
  else
    printf -v set_name_is 'NP%05d.%s' "$i" "${ext^^}"
  fi
}

set_kind() { set_kind_of "$@"; echo "$set_kind_is"; }
set_name() { set_name_of "$@"; echo "$set_name_is"; }

# set n -> a line "i kind name" (tab between) for each file, in order
set_files() {
  local set=$1 n=$2 i
  for ((i = 1; i <= n; i++)); do
    set_kind_of "$set" "$i"
    set_name_of "$set" "$i" "$set_kind_is"
    printf '%d\t%s\t%s\n' "$i" "$set_kind_is" "$set_name_is"
  done
}

# File i, made in the current directory, a staging directory below the one
# it goes to.
set_make_file() {
  local set=$1 i=$2 kind name lines l
  kind=$(set_kind "$set" "$i")
  name=$(set_name "$set" "$i" "$kind")
  lines=$((2 + i % 11))
  {
    printf '%s - benchmark archive number %d\r\n' "$name" "$i"
    for ((l = 2; l <= lines; l++)); do
      printf 'Line %d of the description of archive %d, long enough to be cut\r\n' \
        "$l" "$i"
    done
  } >FILE_ID.DIZ
  head -c $((1024 + (i * 37) % 4096)) /dev/urandom >GAME.EXE
  rm -f made.*
  case $kind in
    zip) zip -q -X made.zip FILE_ID.DIZ GAME.EXE ;;
    arj) arj a -y made.arj FILE_ID.DIZ GAME.EXE >/dev/null ;;
    7z) 7z a -bd -y made.7z FILE_ID.DIZ GAME.EXE >/dev/null ;;
    tgz) tar czf made.tgz FILE_ID.DIZ GAME.EXE ;;
    lzh) jlha a made.lzh FILE_ID.DIZ GAME.EXE >/dev/null ;;
    cab) gcab -c made.cab FILE_ID.DIZ GAME.EXE ;;
  esac
  mv "made.$kind" "../$name"
}

# set work n [workers] -> prints the set's directory, made if missing.
make_set() {
  local set=$1 work=$2 n=$3 workers=${4:-$(nproc)} dir w i pids=()
  dir=$work/$set-$n
  if [[ ! -f $dir.complete ]]; then
    echo "making $n files in $dir ..." >&2
    rm -rf "$dir" "$dir.tmp"
    ((workers > 8)) && workers=8
    for ((w = 0; w < workers; w++)); do
      (
        mkdir -p "$dir.tmp/stage-$w"
        cd "$dir.tmp/stage-$w"
        for ((i = 1 + w; i <= n; i += workers)); do set_make_file "$set" "$i"; done
      ) &
      pids+=($!)
    done
    for w in "${pids[@]}"; do wait "$w"; done
    rm -rf "$dir.tmp"/stage-*
    mv "$dir.tmp" "$dir"
    touch "$dir.complete"
  fi
  echo "$dir"
}
