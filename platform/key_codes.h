#pragma once
// The DOS key codes the program reads: the character code of an ordinary
// key, the scan code of an extended one (whose character code is 0).  The
// one table of them; the keyboard decodes terminal input to these, the
// field editor and the setup form react to them.

#include <cstdint>

/// Character codes of the ordinary keys.
namespace platform::keys {
inline constexpr std::uint8_t kCtrlC = 3;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEsc = 27;
}  // namespace platform::keys

/// Scan codes of the extended keys.
namespace platform::scan {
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
}  // namespace platform::scan
