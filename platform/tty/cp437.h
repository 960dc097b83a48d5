#pragma once
// Code page 437, the character set of every text the program keeps: the
// screen, the catalog, the settings in the executable.  Its 256 codes as
// Unicode, and text converted between it and the host's UTF-8.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp437 {

/// Code page 437, all 256 codes.  Code 0 shows as a blank, as on the PC.
// clang-format off
inline constexpr std::array<char32_t, 256> kUnicode = {
    // 00h
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    // 10h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 20h
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'',
    U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    // 30h
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7',
    U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    // 40h
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G',
    U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    // 50h
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W',
    U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    // 60h
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g',
    U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 70h
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w',
    U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    // 80h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 90h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // A0h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // B0h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // C0h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // D0h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // E0h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // F0h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

/// The code of a typed Unicode character; 0 when it has none.  The o and O
/// with a stroke give 155 and 157, where the program's character set shows
/// them (as code page 865 has them); the cent and yen signs give them too.
constexpr std::uint8_t FromUnicode(char32_t c) {
  if (c >= 1 && c < 127) return static_cast<std::uint8_t>(c);
  if (c == U'\u00F8') return 155;
  if (c == U'\u00D8') return 157;
  for (int code = 128; code < 256; ++code) {
    if (kUnicode[code] == c) return static_cast<std::uint8_t>(code);
  }
  return 0;
}

/// The character a code of a stored text stands for: the one typed to get
/// it (FromUnicode), so 155 and 157 read as the o and O with a stroke, as
/// the program shows them; otherwise its code page 437 form.
constexpr char32_t TextCharOf(std::uint8_t code) {
  if (code == 155) return U'\u00F8';
  if (code == 157) return U'\u00D8';
  return kUnicode[code];
}

/// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t c, std::string& out);

/// The code point of the UTF-8 sequence at the start of `bytes`, and its
/// length; unset for bytes that are not UTF-8 (a stray continuation byte,
/// a cut or overlong sequence, a surrogate, a value past U+10FFFF), whose
/// length is then 1.
struct Utf8Char {
  std::optional<char32_t> c;
  std::size_t length = 0;
};
Utf8Char DecodeUtf8(std::string_view bytes);

/// UTF-8 text in code page 437.  On success `error` is kNone and `text`
/// holds the codes; otherwise the conversion stopped at the first
/// character without a code (`unmapped`) or at the first bytes that are not
/// UTF-8 (`at`, their offset).
struct FromUtf8Result {
  enum class Error : std::uint8_t { kNone, kUnmapped, kNotUtf8 };
  std::string text;
  Error error = Error::kNone;
  char32_t unmapped = 0;
  std::size_t at = 0;
};
FromUtf8Result FromUtf8(std::string_view utf8);

/// A stored text in UTF-8, each code as TextCharOf reads it.
std::string ToUtf8(std::string_view codes);

}  // namespace cp437
