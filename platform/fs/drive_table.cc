// The drive table.  The current drive's current directory is the process's
// working directory itself (read back with getcwd); the other drives
// remember theirs here.

#include "platform/fs/drive_table.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "platform/core/session_state.h"

namespace drive_table {
namespace {

// The session's drives, made at their first use in it.
struct Drives : session_state::Part {
  Drives() { Initialise(table); }
  DriveTable table;
};

}  // namespace

std::optional<std::string> WorkingDirectory() {
  std::string buffer(PATH_MAX, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

void Initialise(DriveTable& table) {
  table.drives = {};
  table.drives[kDriveC] = Drive{"/", WorkingDirectory().value_or("/")};
  table.current = kDriveC;
}

DriveTable& Table() {
  return session_state::Current()
      .Get<Drives>(session_state::Slot::kDrives)
      .table;
}

std::optional<Drive> DriveOf(std::uint8_t drive, bool want_cwd) {
  DriveTable& table = Table();
  if (drive >= kDriveCount || !table.drives[drive]) return std::nullopt;
  Drive result = *table.drives[drive];
  if (!want_cwd) {
    result.cwd.clear();
  } else if (drive == table.current) {
    if (std::optional<std::string> cwd = WorkingDirectory()) result.cwd = *cwd;
  }
  return result;
}

std::optional<std::string> RootOf(std::uint8_t drive) {
  DriveTable& table = Table();
  if (drive >= kDriveCount || !table.drives[drive]) return std::nullopt;
  return table.drives[drive]->root;
}

std::uint8_t CurrentDrive() { return Table().current; }

}  // namespace drive_table
