#pragma once
// The characters of DOS text and DOS names, and the rules built on them
// that more than one layer applies: the CR LF line end, the Ctrl-Z that
// ends a text, the append rule, the ASCII upper-casing of names and the
// two path separators.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dos_text {

inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
/// Ends the text of a file; what follows it is not read.
inline constexpr char kCtrlZ = '\x1A';
inline constexpr std::string_view kLineEnd = "\r\n";

/// The append rule: a file opened for appending keeps its text up to the
/// first Ctrl-Z among its last kAppendTail bytes, and new text goes there.
inline constexpr std::int64_t kAppendTail = 128;
/// Where the text ends in `tail`, the last bytes of a file (at most
/// kAppendTail of them): at the first Ctrl-Z, else at the end of `tail`.
constexpr std::size_t TextEndInTail(std::string_view tail) {
  std::size_t z = tail.find(kCtrlZ);
  return z == std::string_view::npos ? tail.size() : z;
}

/// `c` upper-cased when it is an ASCII letter; every other byte as it is.
constexpr char UpCaseAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// `\` and, for a Linux user's paths, `/`.
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace dos_text
