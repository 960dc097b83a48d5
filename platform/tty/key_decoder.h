#pragma once
// The pure key decoder: terminal input bytes to DOS key codes
// (key_codes.h), by tables tested row by row from raw bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/tty/key_codes.h"

namespace key_decoder {

/// One step of decoding terminal input.
struct KeyDecode {
  /// Bytes used; 0 when the input so far is the start of a longer sequence
  /// (decode again with more bytes, or with `input_complete`).
  std::size_t length = 0;
  /// The key; none for bytes that are no key (an unknown sequence).
  std::optional<key_codes::Key> key;
};

/// Decodes the key at the start of `input` (not empty).  `input_complete`:
/// no bytes follow soon, so a lone ESC is Esc.  `utf8`: bytes from 80h are
/// UTF-8, else Latin-1, made code page 437.  Modified cursor and function
/// keys give the PC's codes (Ctrl+Left 115); Shift+cursor is the plain key.
KeyDecode DecodeKey(std::string_view input, bool input_complete, bool utf8);

/// The scan code of Alt with a letter or digit on the US layout; 0 for
/// other characters.
std::uint8_t AltScanCode(char c);

}  // namespace key_decoder
