#!/usr/bin/env bash
# make-sample.sh DIR: fills DIR (created when missing, emptied of earlier
# samples) with real archives made by zip and arj, for a batch to work on:
#
#   GAME.ZIP    FILE_ID.DIZ of several lines, and other members
#   UTILS.ARJ   FILE_ID.DIZ of one line
#   MULTI.ZIP   a FILE_ID.DIZ longer than the 19 lines an entry keeps
#   NODIZ.ZIP   no FILE_ID.DIZ (unzip exit 11: the default entry)
#   NODIZ.ARJ   no FILE_ID.DIZ (arj exit 1: the default entry)
#   DAMAGED.ZIP a ZIP archive cut short (logged in ERROR.LOG)
#   BADCRC.ZIP  a ZIP archive whose FILE_ID.DIZ data is spoilt (logged)
#   README.TXT  a plain text file (the default entry, no archiver run)
#
# DESCRIPT.ION gets an entry for DAMAGED.ZIP beforehand, which the batch
# must leave as it is.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
for tool in zip arj; do
  command -v "$tool" >/dev/null || {
    echo "$0: $tool is not installed (scripts/install-deps.sh)" >&2
    exit 1
  }
done

dir=$1
mkdir -p "$dir"
cd "$dir"
rm -f GAME.ZIP UTILS.ARJ MULTI.ZIP NODIZ.ZIP NODIZ.ARJ DAMAGED.ZIP \
  BADCRC.ZIP README.TXT DESCRIPT.ION ERROR.LOG FILE_ID.DIZ
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# DOS text: CR LF line ends.
dos_text() { sed 's/$/\r/'; }

dos_text > "$work/FILE_ID.DIZ" <<'EOF'
STAR RAIDERS v2.1 - a space shoot-em-up
Three levels, joystick or keyboard.
Shareware, registration $5.
EOF
echo "10 PRINT \"HELLO\"" | dos_text > "$work/GAME.BAS"
dos_text > "$work/GAME.DOC" <<'EOF'
Star Raiders: press F1 for help in the game.
EOF
(cd "$work" && zip -q "$OLDPWD/GAME.ZIP" FILE_ID.DIZ GAME.BAS GAME.DOC)

echo "DISKUTIL 1.0 - disk tools for DOS" | dos_text > "$work/FILE_ID.DIZ"
echo "sector editor" | dos_text > "$work/SECTED.DOC"
(cd "$work" && arj a -y "$OLDPWD/UTILS.ARJ" FILE_ID.DIZ SECTED.DOC >/dev/null)

for i in $(seq 1 22); do
  printf 'MULTI line %02d of a long description\r\n' "$i"
done > "$work/FILE_ID.DIZ"
(cd "$work" && zip -q "$OLDPWD/MULTI.ZIP" FILE_ID.DIZ)

(cd "$work" && zip -q "$OLDPWD/NODIZ.ZIP" GAME.DOC)
(cd "$work" && arj a -y "$OLDPWD/NODIZ.ARJ" GAME.DOC >/dev/null)

# Cut short: no central directory at the end.
head -c 150 GAME.ZIP > DAMAGED.ZIP

# The compressed data of the first member (FILE_ID.DIZ) spoilt: a CRC error.
cp GAME.ZIP BADCRC.ZIP
name_len=$(od -An -tu2 -j26 -N2 BADCRC.ZIP | tr -d ' ')
extra_len=$(od -An -tu2 -j28 -N2 BADCRC.ZIP | tr -d ' ')
data=$((30 + name_len + extra_len + 4))
printf '\xff\xff\xff\xff' | dd of=BADCRC.ZIP bs=1 seek="$data" conv=notrunc \
  status=none

dos_text > README.TXT <<'EOF'
Sample directory for NOTEPULL.
EOF

printf 'DAMAGED.ZIP An entry made before the batch\r\n' > DESCRIPT.ION
# Hidden, as the program leaves it, so that a batch over *.* does not list
# it (user.DOSATTRIB, where a tool to set it is at hand).
if command -v setfattr >/dev/null; then
  setfattr -n user.DOSATTRIB -v 0x2 DESCRIPT.ION 2>/dev/null || true
elif command -v python3 >/dev/null; then
  python3 -c 'import os; os.setxattr("DESCRIPT.ION", "user.DOSATTRIB", b"0x2")' \
    2>/dev/null || true
fi

echo "sample archives made in $PWD"
