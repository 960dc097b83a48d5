// C: is the host root; further letters exist only when a test maps them.
// The current drive's current directory is the working directory itself
// (read back with getcwd, so a child started now runs there); the other
// drives remember theirs in the drive table.

#include "platform/fs/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/fs/drive_table.h"
#include "platform/fs/paths.h"

namespace drives {
namespace {

using drive_table::DriveTable;
using drive_table::kDriveC;
using drive_table::kDriveCount;
using drive_table::Table;
using drive_table::WorkingDirectory;

/// The path below the drive's root, with `\` separators and no leading one.
std::string BelowRoot(const std::string& root, const std::string& path) {
  std::string rest;
  // NOLINTNEXTLINE(bugprone-branch-clone): the root drive, a path outside
  if (root == "/") {
    rest = path;
  } else if (path == root) {
    rest.clear();
  } else if (path.size() > root.size() &&
             path.compare(0, root.size(), root) == 0 &&
             path[root.size()] == '/') {
    rest = path.substr(root.size());
  } else {
    rest = path;  // outside the drive's tree: shown from the host root
  }
  std::size_t start = rest.find_first_not_of('/');
  rest = start == std::string::npos ? std::string() : rest.substr(start);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  return rest;
}

std::optional<std::uint8_t> DriveOfLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return static_cast<std::uint8_t>(letter - 'A');
}

}  // namespace

void ResetDrives() { drive_table::Initialise(Table()); }

void SetProgramPathOverride(std::optional<std::string> path) {
  Table().program_path_override = std::move(path);
}

std::uint8_t GetCurrentDrive() { return Table().current; }

void SetCurrentDrive(std::uint8_t drive) {
  DriveTable& table = Table();
  if (drive >= kDriveCount || !table.drives[drive] || drive == table.current) {
    return;
  }
  // The process cwd belonged to the old drive: remember it there.
  std::optional<std::string> old_cwd = WorkingDirectory();
  drive_table::Drive& target = *table.drives[drive];
  if (chdir(target.cwd.c_str()) != 0) {
    // Its directory has gone: the drive comes up at its root.
    if (chdir(target.root.c_str()) != 0) return;
    target.cwd = target.root;
  }
  if (old_cwd) table.drives[table.current]->cwd = *old_cwd;
  table.current = drive;
}

dos::Error GetCurrentDir(std::uint8_t drive, std::string& path) {
  path.clear();
  std::uint8_t index =
      drive == 0 ? Table().current : static_cast<std::uint8_t>(drive - 1);
  std::optional<drive_table::Drive> d = drive_table::DriveOf(index);
  if (!d) return dos::kInvalidDrive;
  path = BelowRoot(d->root, d->cwd);
  return dos::kOk;
}

dos::Error ChangeDir(std::string_view path) {
  if (path.empty()) return dos::kPathNotFound;
  DriveTable& table = Table();
  std::uint8_t drive = table.current;
  if (path.size() >= 2 && path[1] == ':') {
    std::optional<std::uint8_t> letter = DriveOfLetter(path[0]);
    if (!letter || !table.drives[*letter]) return dos::kInvalidDrive;
    drive = *letter;
    if (path.size() == 2) return dos::kOk;  // "D:" names the directory it is in
  }
  paths::HostPath target = paths::ResolvePath(path);
  if (target.error != dos::kOk) return dos::kPathNotFound;
  struct stat st;
  if (stat(target.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return dos::kPathNotFound;
  }
  if (drive == table.current) {
    if (chdir(target.path.c_str()) != 0) return dos::kPathNotFound;
    // A relative target names the new working directory itself.
    table.drives[drive]->cwd = WorkingDirectory().value_or(target.path);
    return dos::kOk;
  }
  table.drives[drive]->cwd = target.path;
  return dos::kOk;
}

void MapDrive(char letter, const std::string& host_root) {
  std::optional<std::uint8_t> drive = DriveOfLetter(letter);
  if (!drive || *drive == kDriveC) return;
  DriveTable& table = Table();
  if (host_root.empty()) {
    if (table.current == *drive) SetCurrentDrive(kDriveC);
    if (table.current == *drive) table.current = kDriveC;
    table.drives[*drive].reset();
    return;
  }
  std::string root = host_root;
  if (char* real = realpath(host_root.c_str(), nullptr)) {
    root = real;
    std::free(real);
  }
  table.drives[*drive] = drive_table::Drive{root, root};
  if (table.current == *drive) (void)chdir(root.c_str());
}

std::string ProgramPath() {
  const DriveTable& table = Table();
  if (table.program_path_override) return *table.program_path_override;
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(n));
  return paths::DosFormOf(buffer);
}

}  // namespace drives
