// DOS paths on the host: drive prefix, `\` or `/` between components, each
// existing component found regardless of ASCII case.

#include "platform/fs/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dos_text.h"
#include "platform/core/sys.h"
#include "platform/fs/drive_table.h"

namespace paths {
namespace {

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (dos_text::UpCaseAscii(a[i]) != dos_text::UpCaseAscii(b[i])) {
      return false;
    }
  }
  return true;
}

bool HasAsciiLetter(std::string_view name) {
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && dos_text::IsPathSeparator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !dos_text::IsPathSeparator(path[i])) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

/// One level up, never above the drive's root.
void GoUp(std::string& path, const std::string& root) {
  if (path == root || path == "/") return;
  std::size_t slash = path.rfind('/');
  path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  if (path.size() < root.size()) path = root;
}

}  // namespace

namespace host {

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);  // working dir
  std::string path = dir;
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string result = real;
  std::free(real);
  return result;
}

std::optional<std::string> FindExactEntry(const std::string& dir,
                                          std::string_view name,
                                          struct stat* st) {
  struct stat own;
  if (lstat(Join(dir, name).c_str(), st != nullptr ? st : &own) == 0) {
    return std::string(name);
  }
  return std::nullopt;
}

namespace {

// The first entry of the listing `d` in byte order that is `name` in any
// letter case; closes `d`.
std::optional<std::string> FirstCaseVariant(DIR* d, std::string_view name) {
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(d)) {
    std::string_view candidate = entry->d_name;
    if (EqualIgnoringAsciiCase(candidate, name) &&
        (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  closedir(d);
  return best;
}

// `name` in another case in `dir`: one pass over the directory, names only.
std::optional<std::string> CaseVariant(const std::string& dir,
                                       std::string_view name) {
  if (!HasAsciiLetter(name)) return std::nullopt;
  return FirstCaseVariant(opendir(dir.empty() ? "." : dir.c_str()), name);
}

}  // namespace

std::optional<std::string> FindEntry(const std::string& dir,
                                     std::string_view name) {
  if (auto exact = FindExactEntry(dir, name)) return exact;
  return CaseVariant(dir, name);
}

std::optional<std::string> FindCaseVariantIn(int dir_fd,
                                             std::string_view name) {
  if (!HasAsciiLetter(name)) return std::nullopt;
  // A copy for the listing, which closes it; read from its start.
  int listing = sys::Dup(dir_fd);
  if (listing < 0) return std::nullopt;
  DIR* d = fdopendir(listing);
  if (d == nullptr) {
    sys::CloseFd(listing);
    return std::nullopt;
  }
  rewinddir(d);
  return FirstCaseVariant(d, name);
}

dos::Error Locate(std::string_view name, HostPath& host, struct stat& st) {
  host = ResolvePath(name);
  if (host.error != dos::kOk) return host.error;
  if (lstat(host.path.c_str(), &st) != 0) return dos::FromErrno(errno);
  return dos::kOk;
}

}  // namespace host

namespace {

/// The drive a DOS path names (0xFF for a prefix that is no letter), the
/// current one without a prefix; the prefix taken off `rest`.
std::uint8_t TakeDrive(std::string_view& rest) {
  std::uint8_t drive = drive_table::CurrentDrive();
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = dos_text::UpCaseAscii(rest[0]);
    drive = letter >= 'A' && letter <= 'Z'
                ? static_cast<std::uint8_t>(letter - 'A')
                : std::uint8_t{0xFF};
    rest.remove_prefix(2);
  }
  return drive;
}

// A path below the current directory of the current drive stays relative
// to the working directory: it keeps naming the same directory when that
// is renamed meanwhile, and costs no getcwd.  Other paths start from the
// drive's root or its remembered current directory.
std::string StartOf(std::uint8_t drive, const std::string& root, bool from_root,
                    const std::vector<std::string_view>& parts) {
  bool goes_up = std::find(parts.begin(), parts.end(), "..") != parts.end();
  if (from_root) return root;
  if (drive != drive_table::CurrentDrive() || goes_up) {
    return drive_table::DriveOf(drive)
        .value_or(drive_table::Drive{root, root})
        .cwd;
  }
  return std::string();
}

// A path of several plain components that exists exactly as spelt
// resolves to itself: an exact match wins at every level, and every
// directory on the way is one, since the host got through it.  One look-up
// in place of two for each component (a program's path, for every archive).
bool ResolvesAsSpelt(const std::string& path,
                     const std::vector<std::string_view>& parts,
                     struct stat* looked, HostPath& result) {
  if (parts.size() <= 1 ||
      std::any_of(parts.begin(), parts.end(), [](std::string_view part) {
        return part == "." || part == "..";
      })) {
    return false;
  }
  std::string spelt = path;
  for (std::string_view part : parts) spelt = host::Join(spelt, part);
  struct stat st;
  if (lstat(spelt.c_str(), looked != nullptr ? looked : &st) != 0) {
    return false;
  }
  result.path = std::move(spelt);
  result.looked = looked != nullptr;
  return true;
}

/// The last component joined to `path`: the entry as spelt is read once,
/// for the caller too.
void JoinLast(std::string& path, std::string_view part, bool any_case_last,
              struct stat* looked, HostPath& result) {
  std::optional<std::string> found = host::FindExactEntry(path, part, looked);
  result.looked = found && looked != nullptr;
  if (!found && any_case_last) found = host::CaseVariant(path, part);
  path = host::Join(path, found ? *found : part);
}

/// `part` as a directory of `path` in host spelling; unset when there is
/// no such directory.
std::optional<std::string> SubdirectoryOf(const std::string& path,
                                          std::string_view part) {
  std::optional<std::string> found = host::FindEntry(path, part);
  if (!found) return std::nullopt;
  std::string next = host::Join(path, *found);
  struct stat st;
  if (stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return next;
}

}  // namespace

HostPath ResolvePath(std::string_view dos_path, bool any_case_last,
                     struct stat* looked) {
  HostPath result;
  if (dos_path.find('\0') != std::string_view::npos) {
    result.error = dos::kPathNotFound;
    return result;
  }
  std::string_view rest = dos_path;
  std::uint8_t drive = TakeDrive(rest);
  std::optional<std::string> root = drive_table::RootOf(drive);
  if (!root) {
    result.path = std::string(dos_path);
    result.error = dos::kInvalidDrive;
    return result;
  }
  bool from_root = !rest.empty() && dos_text::IsPathSeparator(rest[0]);
  std::vector<std::string_view> parts = Components(rest);
  std::string path = StartOf(drive, *root, from_root, parts);
  if (ResolvesAsSpelt(path, parts, looked, result)) return result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      GoUp(path, *root);
      continue;
    }
    if (i + 1 == parts.size()) {
      JoinLast(path, part, any_case_last, looked, result);
      break;
    }
    std::optional<std::string> next = SubdirectoryOf(path, part);
    if (!next) {
      // The rest stays as given; the directory on the way is missing.
      for (std::size_t j = i; j < parts.size(); ++j) {
        path = host::Join(path, parts[j]);
      }
      result.path = std::move(path);
      result.error = dos::kPathNotFound;
      return result;
    }
    path = std::move(*next);
  }
  result.path = path.empty() ? "." : std::move(path);
  return result;
}

std::string DosFormOf(const std::string& host_path) {
  std::string absolute = host_path;
  if (absolute.empty() || absolute[0] != '/') {
    // Relative to the process's working directory, whichever drive that is.
    std::string cwd = drive_table::DriveOf(drive_table::CurrentDrive())
                          .value_or(drive_table::Drive{"/", "/"})
                          .cwd;
    absolute = host::Join(cwd, host_path);
  }
  std::string dos = "C:\\";
  for (std::string_view part : Components(absolute)) {
    if (dos.back() != '\\') dos.push_back('\\');
    dos.append(part);
  }
  return dos;
}

std::string LinuxFormOf(std::string_view dos_path) {
  if (dos_path.size() < 3 || dos_text::UpCaseAscii(dos_path[0]) != 'C' ||
      dos_path[1] != ':' || !dos_text::IsPathSeparator(dos_path[2])) {
    return std::string(dos_path);
  }
  std::string linux_form(dos_path.substr(2));
  for (char& c : linux_form) {
    if (c == '\\') c = '/';
  }
  return linux_form;
}

}  // namespace paths
