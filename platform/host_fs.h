#pragma once
// Host file-system helpers shared by the platform's file, path, attribute
// and search code.  Not for use outside platform/.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/files.h"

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
/// The host root of a drive; unset for a drive that does not exist.
std::optional<std::string> RootOf(std::uint8_t drive);
std::uint8_t CurrentDrive();

/// `dir` joined with one more component; an empty `dir` is the working
/// directory (the path stays relative).
std::string Join(const std::string& dir, std::string_view name);

/// The name of the entry of `dir` that stands for `name`: `name` itself when
/// it exists, else the first case variant in byte order; unset when none.
std::optional<std::string> FindEntry(const std::string& dir,
                                     std::string_view name);
/// `name` when it exists as spelt; unset otherwise.
std::optional<std::string> FindExactEntry(const std::string& dir,
                                          std::string_view name);

/// The attribute word kept in user.DOSATTRIB (the DOS attribute byte in its
/// low 8 bits); unset when there is none, it is malformed, or the file
/// system keeps no user attributes.
std::optional<std::uint32_t> StoredDosAttrib(const std::string& path);
std::optional<std::uint32_t> StoredDosAttrib(int fd);

/// Read-only in the DOS sense: the owner write bit is clear, or bit 0 of
/// the stored DOS attribute is set (Samba keeps R only there).  `st`
/// describes the file named by `path` or open as `fd`.
bool IsReadOnly(const std::string& path, const struct stat& st);
bool IsReadOnly(int fd, const struct stat& st);

/// Opens a host path that must be a regular file, without ever blocking on a
/// FIFO or device and without taking a controlling terminal.  `flags` are
/// the access and creation flags; creating never goes through a link.  On
/// success `fd` is open and `st` describes it.
Error OpenRegular(const std::string& path, int flags, Links links, int& fd,
                  struct stat& st);

/// Where a symbolic link at `path` leads when it may be followed under the
/// same-directory rule: the host path of a regular file in the link's own
/// directory.  5 for any other link, 2 for a link to nothing.
Error SameDirectoryTarget(const std::string& path, std::string& target);

/// The DOS attribute byte of an entry whose stat is `st`.
std::uint8_t AttrOf(const std::string& path, const struct stat& st);

}  // namespace dos::host
