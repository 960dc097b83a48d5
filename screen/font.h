#pragma once
// Character sets of 256 glyphs, 16 bytes each: glyph g starts at byte 16 g,
// byte r is pixel row r from the top and bit 7 is the leftmost pixel.

#include <array>
#include <cstdint>

namespace screen {

using FontTable = std::array<std::uint8_t, 4096>;

/// The program's character set: code page 437 with its own frame pieces
/// (198 to 205), capsule (208 to 211), pointer (167), o and O with a stroke
/// (155, 157), a monogram (248) and blanks (206, 207, 212 to 216).
extern const FontTable ScreenFont;

/// The adapter's built-in set, every glyph in its ordinary code page 437
/// shape; what the screen shows while the program's set is not loaded.
extern const FontTable Cp437Font;

}  // namespace screen
