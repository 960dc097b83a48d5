#pragma once
// Drives and their current directories, and the running program's path.
// C:'s root is the host root, and the current drive's current directory is
// always the process's working directory, so child programs run there.
// Tests may map further letters to host directories.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/dos.h"

namespace drives {

/// 0 = A.
std::uint8_t GetCurrentDrive();
/// Makes the drive current if it exists; reports nothing (read it back).
void SetCurrentDrive(std::uint8_t drive);
/// The current directory of a drive (1 = A, 0 = the current drive), without
/// drive letter or leading backslash ("" for a root); 15 for a drive that
/// does not exist.
[[nodiscard]] dos::Error GetCurrentDir(std::uint8_t drive, std::string& path);
/// Changes the current directory of the path's drive (the current drive
/// without a prefix); 3 when it is not a directory.
[[nodiscard]] dos::Error ChangeDir(std::string_view path);

/// For tests: maps a drive letter to a host directory (its root); an empty
/// host directory removes the mapping.  C: cannot be remapped.
void MapDrive(char letter, const std::string& host_root);

/// The running executable's full path in DOS form, empty when unknown.
std::string ProgramPath();

/// For the start of a run (and for tests): forgets every mapped drive and
/// makes C: current, its current directory the process's working directory.
void ResetDrives();
/// For the start of a run (and for tests): the path ProgramPath reports
/// (already in DOS form); unset: the running executable.
void SetProgramPathOverride(std::optional<std::string> path);

}  // namespace drives
