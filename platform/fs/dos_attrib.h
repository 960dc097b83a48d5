#pragma once
// user.DOSATTRIB, where Linux programs keep DOS attributes, in two forms:
// the text "0x%x" (Wine, dosemu, old Samba), and Samba's and ksmbd's NDR
// xattr_DOSATTRIB: a NUL-ended text ("0x%x" in versions 1-3), a 16-bit
// version at the next even offset, again as the union's switch, then at the
// next multiple of 4 that version's DosInfo.  Numbers are little-endian.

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
