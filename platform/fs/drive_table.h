#pragma once
// The drive table: which drive letters exist, each one's host root and the
// current directory it remembers, and which drive is current.  drives.cc
// changes it; paths.cc resolves DOS names against it.  For the rest of
// platform/ only; the program's view of the drives is drives.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace drive_table {

inline constexpr std::uint8_t kDriveC = 2;
inline constexpr std::size_t kDriveCount = 26;

/// The host root and host current directory of a drive.
struct Drive {
  std::string root;
  std::string cwd;
};

struct DriveTable {
  std::array<std::optional<Drive>, kDriveCount> drives;
  std::uint8_t current = kDriveC;
  std::optional<std::string> program_path_override;
};

/// The run's table: at first C: alone, current, its current directory the
/// process's working directory.
DriveTable& Table();
/// Forgets every mapped drive and makes C: current, its current directory
/// the process's working directory.
void Initialise(DriveTable& table);
/// The process's working directory; unset when it cannot be read.
std::optional<std::string> WorkingDirectory();

/// The host root and host current directory of a drive (0 = A); unset for a
/// drive that does not exist.  The current drive's current directory is
/// read from the process (a system call); with `want_cwd` false it is left
/// empty, for a caller that needs only the root.
std::optional<Drive> DriveOf(std::uint8_t drive, bool want_cwd = true);
/// The host root of a drive; unset for a drive that does not exist.
std::optional<std::string> RootOf(std::uint8_t drive);
std::uint8_t CurrentDrive();

}  // namespace drive_table
