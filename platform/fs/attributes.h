#pragma once
// The DOS attribute byte of a file on the host.
//
// Read-only is the owner write bit or bit 0 of the stored DOS attribute
// (Samba keeps it only there).  Hidden, system and archive live in the
// extended attribute user.DOSATTRIB (dos_attrib.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/dos.h"

struct stat;

namespace attributes {

/// A set of DOS file attributes: the attribute byte, typed.  The single
/// attributes below combine with `|`; `Has` asks for them.
class AttributeSet {
 public:
  constexpr AttributeSet() = default;
  /// The set whose attribute byte is `byte`.
  static constexpr AttributeSet FromByte(std::uint8_t byte) {
    AttributeSet set;
    set.byte_ = byte;
    return set;
  }
  constexpr std::uint8_t Byte() const { return byte_; }

  constexpr bool Empty() const { return byte_ == 0; }
  /// True when every attribute of `other` is in the set.
  constexpr bool Has(AttributeSet other) const {
    return (byte_ & other.byte_) == other.byte_;
  }
  constexpr AttributeSet operator|(AttributeSet other) const {
    return FromByte(static_cast<std::uint8_t>(byte_ | other.byte_));
  }
  constexpr AttributeSet operator&(AttributeSet other) const {
    return FromByte(static_cast<std::uint8_t>(byte_ & other.byte_));
  }
  constexpr AttributeSet Without(AttributeSet other) const {
    return FromByte(static_cast<std::uint8_t>(byte_ & ~other.byte_));
  }
  constexpr bool operator==(const AttributeSet&) const = default;

 private:
  std::uint8_t byte_ = 0;
};

inline constexpr AttributeSet kReadOnly = AttributeSet::FromByte(0x01);
inline constexpr AttributeSet kHidden = AttributeSet::FromByte(0x02);
inline constexpr AttributeSet kSystem = AttributeSet::FromByte(0x04);
inline constexpr AttributeSet kVolumeId = AttributeSet::FromByte(0x08);
inline constexpr AttributeSet kDirectory = AttributeSet::FromByte(0x10);
inline constexpr AttributeSet kArchive = AttributeSet::FromByte(0x20);
/// What a file (not a directory or label) can carry.
inline constexpr AttributeSet kFileAttributes =
    kReadOnly | kHidden | kSystem | kArchive;

[[nodiscard]] dos::Error GetAttr(std::string_view name, AttributeSet& attr);
/// Sets exactly `attr` (read-only, hidden, system, archive); read-only goes
/// to the owner write bit and the stored attribute alike, which keeps its
/// form and the Windows-only bits (a file without one gets the text form).
/// A link is followed only to a file in the same directory; others are 5.
[[nodiscard]] dos::Error SetAttr(std::string_view name, AttributeSet attr);
/// SetAttr for a file that is not read-only; a read-only one (mode or
/// stored attribute) keeps its mode and attributes byte for byte, and the
/// result is 5.  Its owner made it so: nothing the program does makes it
/// writable again.
[[nodiscard]] dos::Error SetAttrUnlessReadOnly(std::string_view name,
                                               AttributeSet attr);

}  // namespace attributes

// The attribute byte on the host, for the rest of platform/ only.  The
// stored word and the read-only rule are in stored_attrib.h, below the
// opening of files.
namespace attributes::host {

/// The DOS attributes of an entry whose stat is `st`.
AttributeSet AttrOf(const std::string& path, const struct stat& st);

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

}  // namespace attributes::host
