#pragma once
// Host file-system helpers shared by the platform's file, path, attribute
// and search code.  Not for use outside platform/.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace dos::host {

/// The host root and host current directory of a drive (0 = A); unset for a
/// drive that does not exist.  The current drive's current directory is
/// read from the process (a system call); with `want_cwd` false it is left
/// empty, for a caller that needs only the root.
struct Drive {
  std::string root;
  std::string cwd;
};
std::optional<Drive> DriveOf(std::uint8_t drive, bool want_cwd = true);
std::uint8_t CurrentDrive();

/// `dir` joined with one more component.
std::string Join(const std::string& dir, std::string_view name);

/// The name of the entry of `dir` that stands for `name`: `name` itself when
/// it exists, else the first case variant in byte order; unset when none.
std::optional<std::string> FindEntry(const std::string& dir,
                                     std::string_view name);
/// `name` when it exists as spelt; unset otherwise.
std::optional<std::string> FindExactEntry(const std::string& dir,
                                          std::string_view name);

/// Read-only in the DOS sense: the owner write bit is clear.
inline bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

/// Opens a host path that must be a regular file, without ever blocking on a
/// FIFO or device and without taking a controlling terminal.  `flags` are
/// the access and creation flags.  On success `fd` is open and `st`
/// describes it.
Error OpenRegular(const std::string& path, int flags, bool no_follow, int& fd,
                  struct stat& st);

/// The DOS attribute byte of an entry whose stat is `st`.
std::uint8_t AttrOf(const std::string& path, const struct stat& st);

}  // namespace dos::host
