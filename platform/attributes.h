#pragma once
// The DOS attribute byte of a file on the host.
//
// Read-only is the owner write bit or bit 0 of the stored DOS attribute
// (Samba keeps it only there).  Hidden, system and archive live in the
// extended attribute user.DOSATTRIB (dos_attrib.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

struct stat;

namespace dos {

/// File attribute bits of the DOS attribute byte.
enum Attr : std::uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeId = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

[[nodiscard]] Error GetAttr(std::string_view name, std::uint8_t& attr);
/// Sets the attribute byte to exactly `attr` (read-only, hidden, system,
/// archive).  Read-only goes to the owner write bit and the stored DOS
/// attribute alike.  The stored value keeps its form (Samba's record or the
/// text) and the Windows-only bits above the byte; a file without one gets
/// the text form.  A symbolic link is followed only to a file in the same
/// directory; any other link is refused with 5.
[[nodiscard]] Error SetAttr(std::string_view name, std::uint8_t attr);

}  // namespace dos

// The attribute byte on the host, for the rest of platform/ only.
namespace dos::host {

/// The name of the extended attribute that keeps the DOS attribute word.
inline constexpr char kDosAttribName[] = "user.DOSATTRIB";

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

/// The DOS attribute byte of an entry whose stat is `st`.
std::uint8_t AttrOf(const std::string& path, const struct stat& st);

/// A file whose extended attributes are read or written: open as `fd`, or
/// (with `fd` -1) the entry at the host path `path`, a link not followed.
struct XattrFile {
  int fd = -1;
  std::string path;
};
/// Copies the extended attributes of the user name space from `from` to
/// `to`, user.DOSATTRIB among them only when `with_dos_attrib`.  Best
/// effort: one that cannot be read or written is left out, and a file
/// system without them has nothing to copy.
void CopyUserXattrs(const XattrFile& from, const XattrFile& to,
                    bool with_dos_attrib);

}  // namespace dos::host
