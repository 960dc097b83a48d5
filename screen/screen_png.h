#pragma once
// A picture of the text screen as a PNG file: 80x25 cells of 8x16 pixels,
// 640x400, in the 16 PC colours, every glyph drawn from its bitmap.  For
// tests, documentation and bug reports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tty/bios.h"

namespace screen {

/// The hardware cursor in a picture: scan lines `start` to `end` (0-15) of
/// the cell at 0-based (col, row), lit in the cell's foreground colour as
/// a VGA draws it.  Bit 5 of `start`, or a start below the end, hides it.
struct PngCursor {
  int col;
  int row;
  std::uint8_t start;
  std::uint8_t end;
};

/// The PNG file's bytes.  With `program_font` the glyphs come from the
/// program's character set (boxes then show their thin outline), otherwise
/// from the ordinary code page 437 set.  The blink bit is not shown: the
/// background takes attribute bits 4 to 6 only.
std::string ScreenPng(const bios::VideoBuffer& cells, bool program_font,
                      std::optional<PngCursor> cursor = std::nullopt);

/// Writes ScreenPng to `path`; false when the file cannot be written.
bool WriteScreenPng(const bios::VideoBuffer& cells, bool program_font,
                    const std::string& path,
                    std::optional<PngCursor> cursor = std::nullopt);

/// The CRC-32 of PNG chunks and ZIP members (the reflected polynomial
/// EDB88320h).
std::uint32_t Crc32(std::string_view bytes);

}  // namespace screen
