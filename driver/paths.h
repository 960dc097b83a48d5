#pragma once
// Path, drive and file-existence utilities of the driver: the file
// specification split into the directory to work in and the name pattern,
// drive and directory changes with a DOS error number as result, and the
// test whether a file can be opened.
//
// `/` is accepted wherever `\` is, so a Linux user's /srv/files/*.zip names
// the directory /srv/files.

#include <cstdint>
#include <string>
#include <string_view>

/// 0 = A.
std::uint8_t GetCurrentDrive();
/// 0 when the drive is current afterwards, otherwise 21.
std::uint8_t SelectDrive(std::uint8_t drive);
std::uint8_t DriveIndex(std::string_view path);
/// The current directory of a drive (0 = A) in DOS form: C:\WORK, C:\;
/// never cut short.
std::string CurrentDirOf(std::uint8_t drive);
std::string DirPart(std::string_view spec);
std::string NamePart(std::string_view spec);
/// 0, 3 or 21.
std::uint16_t ChangeToDir(std::string_view path);
