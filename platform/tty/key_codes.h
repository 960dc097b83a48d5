#pragma once
// The DOS keys the program reads: a key as the keyboard BIOS delivers it,
// and the one table of the codes it carries, the character code of an
// ordinary key and the scan code of an extended one (whose character code
// is 0).  The keyboard decodes terminal input to these, the field editor
// and the setup form react to them.

#include <cstdint>

namespace key_codes {

/// A key as the keyboard BIOS delivers it: a character code, or 0 and a
/// scan code for an extended key.
struct Key {
  std::uint8_t ch;
  std::uint8_t scan;
};

// Character codes of the ordinary keys.
inline constexpr std::uint8_t kCtrlC = 3;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEsc = 27;

/// Scan codes of the extended keys.
namespace scan {
inline constexpr std::uint8_t kAltY = 21;
inline constexpr std::uint8_t kF1 = 59;  // F1-F10 are 59-68
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
}  // namespace scan

}  // namespace key_codes
