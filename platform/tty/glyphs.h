#pragma once
// What a character code of the text screen looks like on a terminal: code
// page 437 as Unicode (platform/tty/cp437.h), the program's own character set
// in its nearest Unicode forms, and ASCII stand-ins for terminals that are not
// UTF-8.

#include <array>
#include <cstdint>
#include <string>

#include "platform/tty/cp437.h"

namespace glyphs {

/// The codes the program's character set redraws (o and O with a stroke,
/// the pointer, the frame pieces, the blanks, the capsule, the monogram),
/// each with its nearest Unicode form.  The frame's corners exist only in
/// Legacy Computing (U+1FB7C-F), which common fonts lack: each corner shows
/// the side edge it meets, so top and bottom edges stop one cell short.
struct FontGlyph {
  std::uint8_t code;
  char32_t unicode;
  char ascii;
};
// clang-format off
inline constexpr std::array<FontGlyph, 23> kUserFontGlyphs = {{
    {155, U'\u00F8', 'o'},      // o with a stroke
    {157, U'\u00D8', 'O'},      // O with a stroke
    {167, U'\u2196', '^'},      // arrow pointer, tip at the top left
    {198, U'\u258F', '+'},      // frame top-left corner: the left edge
    {199, U'\u2594', '-'},      // frame top edge
    {200, U'\u2595', '+'},      // frame top-right corner: the right edge
    {201, U'\u258F', '+'},      // frame bottom-left corner: the left edge
    {202, U'\u2581', '-'},      // frame bottom edge
    {203, U'\u2595', '+'},      // frame bottom-right corner: the right edge
    {204, U'\u258F', '|'},      // frame left edge
    {205, U'\u2595', '|'},      // frame right edge
    {206, U' ', ' '},           // blank
    {207, U' ', ' '},           // blank
    {208, U'\u2768', '('},      // capsule: left cap
    {209, U'\u25CB', ' '},      // capsule: empty middle
    {210, U'\u25CF', '*'},      // capsule: middle with a dot
    {211, U'\u2769', ')'},      // capsule: right cap
    {212, U' ', ' '},           // blank
    {213, U' ', ' '},           // blank
    {214, U' ', ' '},           // blank
    {215, U' ', ' '},           // blank
    {216, U' ', ' '},           // blank
    {248, U'\u24C3', '@'},      // the monogram
}};
// clang-format on

/// The fonts a terminal draws with: the usual terminal fonts, or the Linux
/// console's.  Debian's console fonts (console-setup's Lat15, Uni1-3 and the
/// others, Fixed, VGA and Terminus alike) have code page 437's line drawing,
/// its shades and its full block, but none of the Block Elements' eighths
/// (U+2581, U+2594, U+258F, U+2595), nor U+2196, U+2768, U+2769 or U+25CB.
enum class Repertoire { kTerminalFonts, kConsoleFonts };

/// The program's own glyphs as the console fonts can show them: the frame
/// as light box drawing with its corners (the outline runs through the
/// middle of the border cells), the others as the nearest character every
/// one of those fonts has.
struct ConsoleGlyph {
  std::uint8_t code;
  char32_t unicode;
};
// clang-format off
inline constexpr std::array<ConsoleGlyph, 13> kConsoleFontGlyphs = {{
    {167, U'\u2191'},           // arrow pointer: the arrow up
    {198, U'\u250C'},           // frame top-left corner
    {199, U'\u2500'},           // frame top edge
    {200, U'\u2510'},           // frame top-right corner
    {201, U'\u2514'},           // frame bottom-left corner
    {202, U'\u2500'},           // frame bottom edge
    {203, U'\u2518'},           // frame bottom-right corner
    {204, U'\u2502'},           // frame left edge
    {205, U'\u2502'},           // frame right edge
    {208, U'('},                // capsule: left cap
    {209, U' '},                // capsule: empty middle
    {210, U'\u2022'},           // capsule: middle with a dot (a bullet)
    {211, U')'},                // capsule: right cap
}};
// clang-format on

/// ASCII stand-ins for code page 437 on a terminal that is not UTF-8.
inline constexpr std::array<char, 256> kAsciiStandIns = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = static_cast<char>(c);
  t[0] = ' ';
  constexpr char kLow[] = " oov****#o#oodd*><|!PS_|^v><L-^v";
  for (int c = 0; c < 32; ++c) t[c] = kLow[c];
  t[127] = '^';
  constexpr char kHigh[] =
      "CueaaaaceeeiiiAA"   // 80h
      "EaAooouuyOUcLYPf"   // 90h
      "aiounNao?--//!<>"   // A0h
      ".:#|++++++|+++++"   // B0h
      "++++-++++++++=++"   // C0h
      "+++++++++++#_||-"   // D0h
      "aBGpSsutFOOd8fen"   // E0h
      "=+><()/~o..vn2# ";  // F0h
  static_assert(sizeof(kLow) == 33 && sizeof(kHigh) == 129);
  for (int c = 128; c < 256; ++c) t[c] = kHigh[c - 128];
  return t;
}();

/// The Unicode form of a screen code; with the program's character set
/// loaded, its own glyphs, as far as the fonts have them.
constexpr char32_t GlyphOf(std::uint8_t code, bool user_font,
                           Repertoire repertoire = Repertoire::kTerminalFonts) {
  if (user_font && repertoire == Repertoire::kConsoleFonts) {
    for (const ConsoleGlyph& g : kConsoleFontGlyphs) {
      if (g.code == code) return g.unicode;
    }
  }
  if (user_font) {
    for (const FontGlyph& g : kUserFontGlyphs) {
      if (g.code == code) return g.unicode;
    }
  }
  return cp437::kUnicode[code];
}
constexpr char AsciiOf(std::uint8_t code, bool user_font) {
  if (user_font) {
    for (const FontGlyph& g : kUserFontGlyphs) {
      if (g.code == code) return g.ascii;
    }
  }
  return kAsciiStandIns[code];
}

/// True when the locale's character set (LC_ALL, LC_CTYPE, LANG, the first
/// one set) is UTF-8.
bool LocaleIsUtf8();

}  // namespace glyphs
