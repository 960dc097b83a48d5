#!/usr/bin/env bash
# The house's counts, each with the list behind it:
#   - the mutable statics of the product's objects (the layers' libraries
#     and the programs' own objects): every data symbol in a writable
#     section (.bss, .data, .data.rel.local: nm's b/B/d/D, less the
#     read-only-after-relocation .data.rel.ro, which nm also calls d), and
#     every thread_local (.tbss, .tdata); the compiler's guard variables of
#     function statics and <iostream>'s std::__ioinit left out;
#   - the ten longest functions of the product's .cc files, from the line of
#     the name to the closing brace, found by matching braces with comments,
#     strings and character literals blanked;
#   - the comment blocks of six lines or more (consecutive // lines, or a
#     /* */ comment) in the product's .h and .cc files;
#   - the raw system-call sites: a POSIX call by its plain or ::-qualified
#     name, outside comments and strings, outside the system-call layer
#     (platform/core/sys.*); those on a line that hands the call to
#     sys::Retry are counted apart, and so are the calls the layer wraps
#     (a descriptor's open, copy, close, read and write).
# The product's sources are the layers' folders (tests left out) and the
# programs in tools/ that are installed.
#   scripts/house-counts.sh [BUILD_DIR]   (build/ by default; the program is
#                                          built there first)
# SOURCE_DIR=TREE counts another tree (a worktree of an older commit).
set -euo pipefail
cd "${SOURCE_DIR:-$(dirname "$0")/..}"
build_dir=${1:-build}
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build_dir" -j"$(nproc)" --target notepull >/dev/null
for t in notepull-config notepull-reader; do
  cmake --build "$build_dir" -j"$(nproc)" --target "$t" >/dev/null 2>&1 || true
done

layers=(platform report config screen catalog archive setup driver)
programs=(tools/notepull_config.cc tools/notepull_reader.cc)

echo "== Mutable statics (objdump -t -C over the product's objects)"
objects=$(find "$build_dir/CMakeFiles" -name '*.o' \
  \( -path '*/notepull_platform*.dir/*' -o -path '*/notepull_report.dir/*' \
  -o -path '*/notepull_config.dir/*' -o -path '*/notepull_screen.dir/*' \
  -o -path '*/notepull_catalog.dir/*' -o -path '*/notepull_archive.dir/*' \
  -o -path '*/notepull_setup.dir/*' -o -path '*/notepull_driver.dir/*' \
  -o -path '*/notepull.dir/*' -o -path '*/notepull-config.dir/*' \
  -o -path '*/notepull-reader.dir/*' \) | sort)
statics=$(for o in $objects; do
  source=${o#*.dir/}
  source=${source%.o}
  objdump -t -C "$o" | awk -v src="$source" '
    # columns: value, flags (up to 7 characters), section, size, name
    {
      line = $0
      if (!match(line, /[ \t]\.(t?bss|t?data)[^ \t]*\t/)) next
      section = substr(line, RSTART + 1, RLENGTH - 2)
      if (section ~ /^\.data\.rel\.ro/) next
      flags = substr(line, 18, 7)
      if (flags ~ /d/ || flags ~ /f/) next   # section and file symbols
      name = substr(line, RSTART + RLENGTH)
      sub(/^[0-9a-f]+[ \t]+/, "", name)
      sub(/^\.hidden /, "", name)
      if (name ~ /^guard variable for / || name == "std::__ioinit") next
      if (name ~ /^DW\.ref\./) next   # the unwinder'"'"'s references
      kind = section
      sub(/^\.(tbss|tdata|bss|data\.rel\.local|data\.rel|data)/, "&\t", kind)
      split(kind, part, "\t")
      kind = (part[1] ~ /^\.t/) ? "thread_local" : part[1]
      # A section of its own (an inline function'"'"'s static, in every
      # object that uses it) is one variable in the program.
      shared = (part[2] != "") ? "shared" : "own"
      printf "%s\t%s\t%s\t%s\n", src, kind, name, shared
    }'
done | sort -u | awk -F'\t' '$4 == "own" || !seen[$3]++' | cut -f1-3)
printf '%s\n' "$statics" | awk -F'\t' 'NF { printf "  %-36s %-14s %s\n", $1, $2, $3 }'
total=$(printf '%s\n' "$statics" | grep -c . || true)
tls=$(printf '%s\n' "$statics" | awk -F'\t' '$2 == "thread_local"' | grep -c . || true)
echo "  total: $total ($tls thread_local)"
echo "  by file:"
printf '%s\n' "$statics" | awk -F'\t' 'NF { n[$1]++ } END { for (f in n) printf "    %3d %s\n", n[f], f }' | sort -rn

python3 - "${layers[@]}" -- "${programs[@]}" <<'EOF'
import os
import re
import sys

args = sys.argv[1:]
cut = args.index("--")
layers, programs = args[:cut], args[cut + 1:]
sources = []
for layer in layers:
    for root, _, names in os.walk(layer):
        for name in names:
            if name.endswith((".h", ".cc")) and not name.endswith("_test.cc"):
                sources.append(os.path.join(root, name))
sources += [p for p in programs if os.path.exists(p)]
sources.sort()


def blank(text):
    """The text with comments, strings and character literals made blanks,
    lines kept; raw strings R"x(...)x" included."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (
                i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and \
                    i + 1 < n and text[i + 1].isalnum() and \
                    re.match(r"[0-9a-fA-F]", text[i - 1]) and \
                    re.match(r"[0-9a-fA-F]'[0-9a-fA-F]", text[i - 1:i + 2]) \
                    and re.search(r"\b0?[xXbB]?[0-9a-fA-F']*$",
                                  text[max(0, i - 20):i]):
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof",
            "decltype", "alignof", "static_assert", "requires", "noexcept",
            "alignas", "__attribute__"}
NAME = re.compile(r"((?:[A-Za-z_]\w*(?:<[^()]*>)?::)*"
                  r"(?:operator\s*(?:\(\)|[^\s(]+)|~?[A-Za-z_]\w*))\s*$")
AFTER = re.compile(r"^\s*(?:(?:const|noexcept|override|final|mutable|&&|&)\b"
                   r"|noexcept\s*\([^)]*\)|&&|&|\s)*(?:->[^{:]*)?$")


def classify(header):
    """How a brace at definition level opens, from the text before it:
    ('ns', None), ('fn', (name, offset)), ('init', None) or ('other', None)."""
    h = re.sub(r"^\s*(?:(?:public|private|protected)\s*:\s*)+", "", header)
    skip = len(header) - len(h)
    flat = " ".join(h.split())
    if re.match(r'^(?:inline\s+)?namespace\b|^extern\s+"', flat):
        return "ns", None
    depth = 0
    for k, c in enumerate(h):
        if c in "([":
            if c == "(" and depth == 0:
                before = h[:k]
                if "=" in before.replace("operator=", "").replace(
                        "==", "").replace("!=", "").replace(
                        "<=", "").replace(">=", ""):
                    return "other", None
                m = NAME.search(before)
                if not m or m.group(1).split("::")[-1] in KEYWORDS:
                    return "other", None
                # The matching parenthesis, then what may follow a
                # parameter list.
                d, j = 0, k
                while j < len(h):
                    if h[j] == "(":
                        d += 1
                    elif h[j] == ")":
                        d -= 1
                        if d == 0:
                            break
                    j += 1
                rest = h[j + 1:]
                if AFTER.match(rest):
                    return "fn", (m.group(1), skip + m.start(1))
                if re.match(r"^\s*(?:noexcept\s*)?:[^:]", rest):
                    if re.search(r"[\w>]\s*$", rest):
                        return "init", None
                    return "fn", (m.group(1), skip + m.start(1))
                return "other", None
            depth += 1
        elif c in ")]":
            depth -= 1
    if re.search(r"\b(class|struct|union)\b", flat) and "=" not in flat:
        return "ns", None
    return "other", None


def functions(path):
    """(lines, name, first line) of each function defined in the file."""
    text = blank(open(path, encoding="utf-8", errors="replace").read())
    # Preprocessor lines (continued ones too) hold no definition.
    text = re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*",
                  lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
    line_of = []
    line = 1
    for ch in text:
        line_of.append(line)
        if ch == "\n":
            line += 1
    line_of.append(line)
    found = []
    stack = []  # (kind, function) of each open brace
    header_start = 0
    for i, ch in enumerate(text):
        at_defs = all(kind == "ns" for kind, _ in stack)
        if ch == "{":
            if not at_defs:
                stack.append(("other", None))
                continue
            kind, fn = classify(text[header_start:i])
            if fn:
                fn = (fn[0], header_start + fn[1])
            stack.append((kind, fn))
            if kind == "ns":
                header_start = i + 1
        elif ch == "}" and stack:
            kind, fn = stack.pop()
            if kind == "fn":
                found.append((line_of[i] - line_of[fn[1]] + 1, fn[0],
                              line_of[fn[1]]))
            if kind != "init" and all(k == "ns" for k, _ in stack):
                header_start = i + 1
        elif ch == ";" and at_defs:
            header_start = i + 1
    return found


print()
print("== The ten longest functions (brace matching over the product's .cc)")
every = []
for path in sources:
    if path.endswith(".cc"):
        for lines, name, first in functions(path):
            every.append((lines, name, path, first))
every.sort(key=lambda f: (-f[0], f[2], f[3]))
for lines, name, path, first in every[:10]:
    print(f"  {lines:4d}  {name}  ({path}:{first})")
print(f"  functions over 50 lines: {sum(1 for f in every if f[0] > 50)}"
      f" of {len(every)}")

print()
print("== Comment blocks of six lines or more")
blocks = []
for path in sources:
    lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
    run_start, run = None, 0
    in_block, block_start = False, 0
    for number, text in enumerate(lines + [""], 1):
        stripped = text.strip()
        if in_block:
            if "*/" in stripped:
                in_block = False
                if number - block_start + 1 >= 6:
                    blocks.append((number - block_start + 1, path,
                                   block_start))
            continue
        if stripped.startswith("//"):
            if run == 0:
                run_start = number
            run += 1
            continue
        if run >= 6:
            blocks.append((run, path, run_start))
        run = 0
        if stripped.startswith("/*") and "*/" not in stripped[2:]:
            in_block, block_start = True, number
blocks.sort(key=lambda b: (-b[0], b[1], b[2]))
for length, path, first in blocks:
    print(f"  {length:4d}  {path}:{first}")
print(f"  total: {len(blocks)}")

print()
print("== Raw system-call sites (outside platform/core/sys.*)")
CALLS = """open openat openat2 creat close close_range read write pread pwrite
pread64 pwrite64 readv writev lseek fstat fstatat stat lstat statx mkdir
mkdirat rmdir unlink unlinkat rename renameat renameat2 link linkat symlink
symlinkat readlink readlinkat chmod fchmod fchmodat chown fchown fchownat
lchown truncate ftruncate fsync fdatasync sync syncfs dup dup2 dup3 pipe pipe2
fcntl ioctl poll ppoll select pselect epoll_wait kill tgkill waitpid waitid
wait4 fork vfork execve execv execvp execvpe fexecve posix_spawn posix_spawnp
chdir fchdir getcwd utimensat futimens utime utimes flock mmap munmap mprotect
statvfs fstatvfs getxattr lgetxattr fgetxattr setxattr lsetxattr fsetxattr
removexattr fremovexattr listxattr flistxattr opendir fdopendir readdir
closedir access faccessat sigaction sigprocmask pthread_sigmask sigsuspend
sigwait sigtimedwait tcgetattr tcsetattr tcflush tcdrain isatty setsid
setpgid getpgid tcsetpgrp tcgetpgrp prctl socketpair sendmsg recvmsg
getdents64 memfd_create mount umount umount2 setrlimit getrlimit setuid
setgid setgroups setresuid setresgid nanosleep clock_nanosleep raise alarm
setitimer timer_create umask mkstemp mkdtemp realpath sendfile
copy_file_range fallocate posix_fallocate posix_fadvise""".split()
call = re.compile(r"(?<![\w.>:])(?:::)?(" + "|".join(CALLS) + r")\s*\(")
per_file = {}
retried = 0
eintr = {}
for path in sources:
    if path.startswith("platform/core/sys."):
        continue
    raw = open(path, encoding="utf-8", errors="replace").read()
    text = blank(raw)
    for number, (code, original) in enumerate(
            zip(text.split("\n"), raw.split("\n")), 1):
        if re.match(r"\s*#", code):
            continue
        for m in call.finditer(code):
            # A declaration or definition of a function of that name is
            # no call: a type or a qualifier right before it.
            before = code[:m.start()].rstrip()
            if re.search(r"\b(int|void|bool|ssize_t|auto|static|inline)$",
                         before):
                continue
            if "Retry(" in code:
                retried += 1
            per_file.setdefault(path, []).append((number, m.group(1)))
        if "EINTR" in code:
            eintr[path] = eintr.get(path, 0) + 1
# What the layer wraps (platform/core/sys.h): a raw call of one of these
# outside it is one the layer should have taken.
WRAPPED = set("open openat creat dup dup2 dup3 close read pread pread64 "
              "write pwrite pwrite64".split())
total = sum(len(v) for v in per_file.values())
wrapped = sum(1 for v in per_file.values() for _, n in v if n in WRAPPED)
for path in sorted(per_file, key=lambda p: (-len(per_file[p]), p)):
    names = {}
    for _, name in per_file[path]:
        names[name] = names.get(name, 0) + 1
    listed = ", ".join(f"{n} {c}" if c > 1 else n
                       for n, c in sorted(names.items()))
    print(f"  {len(per_file[path]):4d}  {path}: {listed}")
print(f"  total: {total} sites in {len(per_file)} files"
      f" ({retried} of them inside sys::Retry)")
print(f"  of the calls sys.h wraps ({' '.join(sorted(WRAPPED))}):"
      f" {wrapped}")
print(f"  EINTR named outside the layer: {sum(eintr.values())} lines in"
      f" {len(eintr)} files"
      + ("" if not eintr else " (" + ", ".join(
          f"{p} {c}" for p, c in sorted(eintr.items())) + ")"))
EOF
