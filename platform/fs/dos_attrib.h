#pragma once
// The value of the extended attribute user.DOSATTRIB, where Linux programs
// keep a file's DOS attributes.  Two forms exist:
//
// - the text "0x%x" that Wine, dosemu and old Samba write;
// - Samba's binary record, an NDR `xattr_DOSATTRIB` (librpc/idl/xattr.idl,
//   which ksmbd writes too): a NUL-ended text (empty, or the attributes as
//   "0x%x" for versions 1 to 3), the version as a 16-bit number at the next
//   even offset, the same number again as the union's switch, then at the
//   next multiple of 4 the DosInfo record of that version, which holds the
//   32-bit attribute word.  Numbers are little-endian.
//
// Pure functions on the bytes; the host calls are in stored_attrib.cc.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dos_attrib {

/// A user.DOSATTRIB value that was understood.
struct DosAttrib {
  enum class Form : std::uint8_t { kText, kRecord };
  Form form;
  /// The attribute word: the DOS attribute byte in its low 8 bits, the
  /// Windows-only attributes above.
  std::uint32_t word;
};

/// Reads a user.DOSATTRIB value.  Unset for anything malformed: a text that
/// is not "0x" and 1 to 8 hexadecimal digits, a record of another version
/// or one too short for its version's DosInfo.
std::optional<DosAttrib> ParseDosAttrib(std::string_view value);

/// The value that gives a file the attribute word `word`, in the form
/// `value` has.  A record changes only in its attribute word, and in its
/// text where it carries one (which Samba writes in step with the word and
/// Wine reads in place of the record); every other byte of its DosInfo
/// stays.  A value ParseDosAttrib refuses, or none, gives the text form.
std::string WithDosAttribWord(std::string_view value, std::uint32_t word);

/// The text form, "0x" and lower-case hexadecimal digits.
std::string DosAttribText(std::uint32_t word);

}  // namespace dos_attrib
