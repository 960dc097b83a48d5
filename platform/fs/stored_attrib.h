#pragma once
// The DOS attribute word a file keeps in the extended attribute
// user.DOSATTRIB (its forms in dos_attrib.h), read and written on the host,
// and the read-only rule built on it.  Below the opening of files
// (files.h), which refuses to write to a read-only file; for the rest of
// platform/ only.  The program's view is attributes.h.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/dos.h"

struct stat;

namespace stored_attrib {

/// The name of the extended attribute that keeps the DOS attribute word.
inline constexpr char kDosAttribName[] = "user.DOSATTRIB";
/// The bits of the stored word that the DOS attribute byte stands for; the
/// Windows-only ones above it are kept.
inline constexpr std::uint32_t kDosByte = 0xFF;

/// The attribute word kept in user.DOSATTRIB (the DOS attribute byte in its
/// low 8 bits); unset when there is none, it is malformed, or the file
/// system keeps no user attributes.
std::optional<std::uint32_t> StoredDosAttrib(const std::string& path);
std::optional<std::uint32_t> StoredDosAttrib(int fd);

/// Gives the open file the DOS attribute byte `byte`, in the form its value
/// has, the Windows-only bits above it kept.  Where the file system keeps
/// no user attributes this does nothing and reports nothing.
[[nodiscard]] dos::Error WriteDosAttribByte(int fd, std::uint8_t byte);

/// The owner write bit of `st` is clear.
bool ModeIsReadOnly(const struct stat& st);
/// Read-only in the DOS sense: the owner write bit is clear, or bit 0 of
/// the stored DOS attribute is set (Samba keeps R only there).  `st`
/// describes the file named by `path` or open as `fd`.
bool IsReadOnly(const std::string& path, const struct stat& st);
bool IsReadOnly(int fd, const struct stat& st);

}  // namespace stored_attrib
