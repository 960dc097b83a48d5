#pragma once
// A batch's argument (drive, directory, name pattern) split into the
// directory to work in and the pattern; the batch's drive and directory
// changes, with a DOS error number as result.  `/` is taken wherever `\`
// is, so a Linux user's /srv/files/*.zip names the directory /srv/files.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/dos.h"

namespace driver {

/// 0 when the drive is current afterwards, otherwise 21 (drive not ready).
[[nodiscard]] dos::Error SelectDrive(std::uint8_t drive);
std::uint8_t DriveIndex(std::string_view path);
/// The current directory of a drive (0 = A) in DOS form: C:\WORK, C:\;
/// never cut short.
std::string CurrentDirOf(std::uint8_t drive);
std::string DirPart(std::string_view spec);
std::string NamePart(std::string_view spec);
/// The FileSpec a batch works with: a directory given with no pattern
/// (`/srv/files`, `/srv/files/`, `C:`) stands for its `*.*`; anything else
/// is as given.
std::string WithDefaultPattern(std::string_view spec);
/// 0, 3 (path not found) or 21 (drive not ready).
[[nodiscard]] dos::Error ChangeToDir(std::string_view path);

}  // namespace driver
