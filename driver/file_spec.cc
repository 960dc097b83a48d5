#include "driver/file_spec.h"

#include "platform/core/dos_text.h"
#include "platform/core/runtime.h"
#include "platform/fs/dir_tree.h"
#include "platform/fs/drives.h"

namespace driver {

namespace {

bool HasSeparator(std::string_view text) {
  return text.find_first_of("\\/") != std::string_view::npos;
}

}  // namespace

dos::Error SelectDrive(std::uint8_t drive) {
  drives::SetCurrentDrive(drive);
  return drives::GetCurrentDrive() == drive ? dos::kOk : dos::kDriveNotReady;
}

std::string CurrentDirOf(std::uint8_t drive) {
  std::string root{static_cast<char>('A' + drive), ':', '\\'};
  std::string path;
  if (drives::GetCurrentDir(static_cast<std::uint8_t>(drive + 1), path) !=
      dos::kOk) {
    return root;
  }
  // Kept whole: a directory cut to 255 characters would name another one
  // (Linux paths grow far longer than DOS ones).
  return root + path;
}

std::uint8_t DriveIndex(std::string_view path) {
  std::size_t colon = path.find(':');
  std::string text = colon == std::string_view::npos
                         ? CurrentDirOf(drives::GetCurrentDrive())
                         : std::string(path.substr(0, colon));
  // A colon with nothing in front of it names no drive: a number no drive
  // has, which SelectDrive refuses.
  if (text.empty()) return 0xFF;
  return static_cast<std::uint8_t>(dos_text::UpCaseAscii(text[0]) - 'A');
}

std::string DirPart(std::string_view spec) {
  if (!HasSeparator(spec)) {
    std::uint8_t drive = spec.find(':') == std::string_view::npos
                             ? drives::GetCurrentDrive()
                             : DriveIndex(spec);
    return CurrentDirOf(drive);
  }
  std::string text(spec);
  while (!dos_text::IsPathSeparator(text.back())) text.pop_back();
  std::size_t first_separator = text.find_first_of("\\/");
  bool keep = text.size() == 1 || (text.find(':') != std::string::npos &&
                                   first_separator == text.size() - 1);
  if (!keep) text.pop_back();
  return text;
}

std::string NamePart(std::string_view spec) {
  std::size_t last = spec.find_last_of("\\/");
  if (last == std::string_view::npos) return std::string(spec);
  return std::string(spec.substr(last + 1));
}

std::string WithDefaultPattern(std::string_view spec) {
  constexpr std::string_view kAllFiles = "*.*";
  std::string text(spec);
  if (text.empty()) return text;
  if (dos_text::IsPathSeparator(text.back()) || text.back() == ':') {
    return text + std::string(kAllFiles);
  }
  // A pattern never names a directory: no look needed.
  if (text.find_first_of("*?") != std::string::npos ||
      !dir_tree::IsDirectory(text)) {
    return text;
  }
  // The separator the user typed, a Linux user's '/' otherwise.
  const bool dos_style = text.find('\\') != std::string::npos &&
                         text.find('/') == std::string::npos;
  return text + (dos_style ? "\\" : "/") + std::string(kAllFiles);
}

dos::Error ChangeToDir(std::string_view path) {
  std::uint8_t drive = DriveIndex(path);
  if (dos::Error r = SelectDrive(drive)) return r;
  if (drives::ChangeDir(path) != dos::kOk) return dos::kPathNotFound;
  return dos::kOk;
}

}  // namespace driver
