#!/usr/bin/env bash
# readme-check.sh [--tree]: follows the README's "Install" from a fresh
# clone of this repository (its last commit; --tree: a copy of the working
# tree instead), as root on a fresh Debian machine would, into a temporary
# prefix in place of /usr/local: installs, runs notepull unconfigured
# without a terminal, configures with the form and with notepull-config,
# runs a first batch over a sample directory on a terminal, the cron line
# without one, and upgrades (the settings kept).  Then as an ordinary user
# (uid 12345, a HOME of its own): a copy of their own in ~/bin, configured
# with notepull-config and with the form, a batch, the cron line, the
# refusals that name the way out, and the user's copy left alone by the
# next install.  The commands are taken from README.md itself.  Run as
# root; it leaves nothing behind.
set -euo pipefail

tree=false
case "${1:-}" in
  --tree) tree=true ;;
  "") ;;
  *)
    echo "usage: scripts/readme-check.sh [--tree]" >&2
    exit 2
    ;;
esac
[[ $(id -u) -eq 0 ]] || { echo "$0: run as root" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)

# Under $TMPDIR when it is set (mktemp -t), else /tmp.
work=$(mktemp -d -t notepull-readme-XXXXXX)
chmod 755 "$work"
sock=$work/tmux.sock
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n=== %s\n' "$*"; }
fail() {
  echo "readme-check: FAILED: $*" >&2
  exit 1
}

clone=$work/clone
if $tree; then
  mkdir "$clone"
  (cd "$repo" && git ls-files -z -co --exclude-standard |
    tar --null -T - -cf -) | tar -C "$clone" -xf -
else
  git clone -q "$repo" "$clone"
fi
readme=$clone/README.md

# The indented code blocks of the README's section "## $1", one command a
# line, the blocks apart by an empty line.
blocks() {
  awk -v head="## $1" '
    /^## / { on = ($0 == head); next }
    on && /^    / { sub(/^    /, ""); print; inside = 1; next }
    on && inside { print ""; inside = 0 }' "$readme"
}
# The block of section $1 that holds the text $2.
block_with() {
  blocks "$1" | awk -v want="$2" -v RS= 'index($0, want) { print; exit }'
}

prefix=$work/prefix
srv=$work/srv/files
log=$work/notepull.log
# A README command as it runs here: the temporary prefix for /usr/local,
# the sample for /srv/files, a log of our own for /var/log.
adapt() {
  sed -e "s|/usr/local|$prefix|g" -e "s|/srv/files|$1|g" \
    -e "s|/var/log/notepull.log|$log|g"
}
as_root() {
  (cd "$clone" && PATH="$prefix/bin:$PATH" bash -euo pipefail -c "$1")
}
user=12345
home=$work/home
as_user() {
  (cd "$home" && setpriv --reuid=$user --regid=$user --clear-groups -- \
    env -i HOME="$home" USER=tester LOGNAME=tester SHELL=/bin/bash \
    LANG=C.UTF-8 ${TERM:+TERM=$TERM} PATH="$home/bin:$prefix/bin:/usr/bin:/bin" \
    bash -euo pipefail -c "$1")
}
show() { "$prefix/bin/notepull-config" --show "$1"; }

# $1 (as_root or as_user) runs $2 on a terminal of 80x25 (tmux): waits for
# the text $3, sends the keys $4 (none when empty), and waits for the end;
# the exit code is in $work/rc, the screen that showed $3 in
# $work/shown-screen, the last one in $work/screen.
on_terminal() {
  local run=$1 command=$2 text=$3 keys=$4
  rm -f "$work/rc"
  {
    declare -p clone prefix home user work
    declare -f as_root as_user
    printf 'cd %q\n%s %q\n' "$work" "$run" "$command"
    printf 'echo $? >%q\nsleep 600\n' "$work/rc"
  } >"$work/terminal.sh"
  tmux -S "$sock" new-session -d -x 80 -y 25 "bash $work/terminal.sh"
  local i
  for ((i = 0; i < 300; i++)); do
    tmux -S "$sock" capture-pane -p >"$work/screen" 2>/dev/null || true
    grep -qF -- "$text" "$work/screen" && break
    [[ -s $work/rc ]] && break
    sleep 0.1
  done
  grep -qF -- "$text" "$work/screen" || fail "no \"$text\" on the screen of $command: $(cat "$work/screen")"
  cp "$work/screen" "$work/shown-screen"
  if [[ -n $keys ]]; then tmux -S "$sock" send-keys "$keys"; fi
  for ((i = 0; i < 600; i++)); do
    [[ -s $work/rc ]] && break
    sleep 0.1
  done
  tmux -S "$sock" capture-pane -p -S - >"$work/screen"
  tmux -S "$sock" kill-server
  [[ -s $work/rc ]] || fail "$command did not end"
}
need() { [[ -n $1 ]] || fail "the README has no $2"; }

install_block=$(block_with Install "cmake --install build")
need "$install_block" "install commands"
upgrade_block=$(block_with Install "git pull")
need "$upgrade_block" "upgrade commands"
root_config=$(blocks Install | grep -m1 '^notepull-config /usr/local/bin/notepull ' || true)
need "$root_config" "notepull-config line for root"
user_copy=$(block_with Install "install -D")
need "$user_copy" "copy of one's own"
first_batch=$(blocks Use | grep -m1 "^notepull '/srv/files/\*\.\*'$" || true)
need "$first_batch" "first batch"
cron_line=$(grep -m1 -E '^ +[0-9]+ [0-9]+ \* \* \* ' "$readme" | sed 's/^ *//' || true)
need "$cron_line" "cron line"
# What cron runs: the line without its five time fields.
cron_command=$(sed -E 's/^([^ ]+ +){5}//' <<<"$cron_line")

# Runs the cron command as cron does: no terminal (a session of its own,
# input from nowhere), a bare environment.  $1 as_root or as_user.
as_cron() {
  local command
  command=$(adapt "$2" <<<"$cron_command")
  : >"$log"
  chmod 666 "$log"
  $1 "exec setsid --wait env -i HOME=\$HOME LOGNAME=\${LOGNAME:-root} \
    PATH=/usr/bin:/bin SHELL=/bin/sh sh -c $(printf %q "$command") </dev/null" ||
    fail "the cron line ended with $?: $(cat "$log")"
  grep -qx 'Program ended.' "$log" || fail "cron's log: $(cat "$log")"
  if grep -q $'\e' "$log"; then fail "escape sequences in cron's log"; fi
}

# The batch's work over the sample (scripts/make-sample.sh): descriptions,
# the default text, the failures logged, the old entry kept.
check_sample() {
  local dir=$1 no_desc=$2 catalog
  # Blanks inside descriptions are character 255.
  catalog=$(LC_ALL=C tr '\377\r' ' \n' <"$dir/DESCRIPT.ION")
  grep -q '^GAME.ZIP STAR RAIDERS' <<<"$catalog" ||
    fail "no GAME.ZIP entry in $dir/DESCRIPT.ION: $catalog"
  grep -q '^UTILS.ARJ DISKUTIL' <<<"$catalog" || fail "no UTILS.ARJ entry"
  grep -qxF "NODIZ.ZIP $no_desc" <<<"$catalog" ||
    fail "no default text for NODIZ.ZIP: $catalog"
  grep -qxF 'DAMAGED.ZIP An entry made before the batch' <<<"$catalog" ||
    fail "the old entry of DAMAGED.ZIP is gone"
  grep -q 'DAMAGED.ZIP' "$dir/ERROR.LOG" || fail "DAMAGED.ZIP not logged"
  [[ ! -e $work/ERROR.LOG && ! -e $clone/ERROR.LOG && ! -e $home/ERROR.LOG ]] ||
    fail "an ERROR.LOG where the batch started"
}

step "root: the install commands"
printf '%s\n' "$install_block"
as_root "$(adapt "$srv" <<<"$install_block")"
for f in bin/notepull bin/notepull-config share/man/man1/notepull.1; do
  [[ -f $prefix/$f ]] || fail "$prefix/$f not installed"
done
cmp -s "$clone/build/notepull" "$prefix/bin/notepull" ||
  fail "the installed notepull is not the built one"

step "root: unconfigured, without a terminal"
mkdir -p "$srv"
"$clone/scripts/make-sample.sh" "$srv" >/dev/null
set +e
(cd "$work" && "$prefix/bin/notepull" "$srv/*.*" </dev/null >"$work/out" 2>&1)
rc=$?
set -e
[[ $rc -eq 2 ]] || fail "an unconfigured notepull ended with $rc"
grep -q 'PKUNZIP not found' "$work/out" || fail "unconfigured: $(cat "$work/out")"
cat "$work/out"

step "root: the setup form, F10 on its defaults"
on_terminal as_root "notepull /SETUP" "Fill out the above!" F10
[[ $(cat "$work/rc") -eq 0 ]] || fail "the form ended with $(cat "$work/rc")"
grep -qF "NOTEPULL.EXE Path..: $prefix/bin/notepull" "$work/shown-screen" ||
  grep -qF "NOTEPULL.EXE Path..: ..." "$work/shown-screen" ||
  fail "the form's program path: $(cat "$work/shown-screen")"
show "$prefix/bin/notepull" | tee "$work/shown"
grep -q '^PKUNZIP path: /usr/bin/unzip$' "$work/shown" || fail "the form's save"

step "root: $root_config"
as_root "$(adapt "$srv" <<<"$root_config")"
show "$prefix/bin/notepull" >"$work/settings"
grep -q '^No FILE_ID.DIZ: <No Description Found>$' "$work/settings" ||
  fail "notepull-config's save: $(cat "$work/settings")"

step "root: the first batch on a terminal: $first_batch"
on_terminal as_root "$(adapt "$srv" <<<"$first_batch")" "Program ended." ""
[[ $(cat "$work/rc") -eq 0 ]] || fail "the first batch ended with $(cat "$work/rc")"
check_sample "$srv" "<No Description Found>"
cp "$srv/DESCRIPT.ION" "$work/first-catalog"

step "root: the cron line without a terminal: $cron_line"
"$clone/scripts/make-sample.sh" "$srv" >/dev/null
as_cron as_root "$srv"
check_sample "$srv" "<No Description Found>"
cmp -s "$srv/DESCRIPT.ION" "$work/first-catalog" ||
  fail "the cron run's catalog differs from the terminal run's"

step "an ordinary user (uid $user): a copy of their own"
mkdir -p "$home"
chown $user:$user "$home"
printf '%s\n' "$user_copy"
as_user "$(adapt "$srv" <<<"$user_copy")"
[[ $(as_user 'command -v notepull') == "$home/bin/notepull" ]] ||
  fail "~/bin/notepull is not the user's notepull"
show "$home/bin/notepull" | tee "$work/user-settings"
grep -q '^No FILE_ID.DIZ: <none>$' "$work/user-settings" || fail "the user's save"
on_terminal as_user "notepull /SETUP" "Fill out the above!" F10
[[ $(cat "$work/rc") -eq 0 ]] || fail "the user's form ended with $(cat "$work/rc")"
grep -qF "NOTEPULL.EXE Path..: $home/bin/notepull" "$work/shown-screen" ||
  fail "the user's form: $(cat "$work/shown-screen")"
cmp -s <(show "$home/bin/notepull") "$work/user-settings" || fail "the form changed the settings"

step "the user: a batch over their own files, and the cron line"
files=$home/files
as_user "$clone/scripts/make-sample.sh $(printf %q "$files") >/dev/null"
as_user "cd ~ && $(adapt "$files" <<<"$first_batch") </dev/null >/dev/null"
check_sample "$files" "<none>"
as_user "$clone/scripts/make-sample.sh $(printf %q "$files") >/dev/null"
as_cron as_user "$files"
check_sample "$files" "<No Description Found>"
[[ $(stat -c %u "$files/DESCRIPT.ION") -eq $user ]] || fail "the catalog is not the user's"

step "the user: saves refused with the way out"
expect_refusal() {
  local command=$1 text=$2
  set +e
  as_user "$command" >"$work/out" 2>&1
  local rc=$?
  set -e
  [[ $rc -eq 3 ]] || fail "$command ended with $rc: $(cat "$work/out")"
  grep -qF -- "$text" "$work/out" || fail "$command said: $(cat "$work/out")"
  cat "$work/out"
}
expect_refusal "notepull-config $prefix/bin/notepull /usr/bin/arj /usr/bin/unzip x" \
  "it is not yours: copy it to a directory of your own, e.g. install -D -m 755 $prefix/bin/notepull ~/bin/notepull"
chmod 555 "$home/bin"
expect_refusal "notepull-config ~/bin/notepull /usr/bin/arj /usr/bin/unzip x" \
  "its directory is read-only (a save writes a copy beside the file and renames it over the file): chmod u+w $home/bin"
chmod 755 "$home/bin"
set +e
as_user "notepull-config ~/bin/notepull /usr/bin/arjx /usr/bin/unzip x" >"$work/out" 2>&1
rc=$?
set -e
[[ $rc -eq 2 ]] && grep -qF 'ARJ not found: /usr/bin/arjx: no such file' "$work/out" ||
  fail "a missing archiver: $rc $(cat "$work/out")"
cat "$work/out"
cmp -s <(show "$home/bin/notepull") "$work/user-settings" || fail "a refusal changed the settings"

step "root: the upgrade"
cp "$home/bin/notepull" "$work/user-copy"
printf '%s\n' "$upgrade_block"
if $tree; then
  upgrade_block=$(grep -v '^git pull' <<<"$upgrade_block")
fi
as_root "$(adapt "$srv" <<<"$upgrade_block")" | tee "$work/out"
grep -qF -- "-- Kept the settings of the installed $prefix/bin/notepull" "$work/out" ||
  fail "the upgrade did not keep the settings"
cmp -s <(show "$prefix/bin/notepull") "$work/settings" || fail "settings lost by the upgrade"
cmp -s "$home/bin/notepull" "$work/user-copy" || fail "the install changed the user's copy"
"$clone/scripts/make-sample.sh" "$srv" >/dev/null
as_cron as_root "$srv"
check_sample "$srv" "<No Description Found>"

step "readme-check: every step passed"
