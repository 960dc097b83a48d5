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

/// The codes whose glyphs the program's own character set redraws, with
/// the Unicode form nearest to each: the o and O with a stroke (as in code
/// page 865), the arrow pointer, the frame pieces that hug the outer edge
/// of a box's border cells, the blanks, the radio-button capsule and the
/// monogram.
///
/// The frame's edges are Block Elements one eighth of a cell thick, which
/// the usual terminal fonts have (DejaVu Sans Mono, xterm's misc-fixed).
/// Its corners, an edge on two sides of the cell, exist only as Symbols for
/// Legacy Computing (U+1FB7C to U+1FB7F), which those fonts lack and which
/// then show as boxes of a missing glyph; a program cannot learn which font
/// a terminal draws with, so the corners are never sent as those.  Each
/// corner shows the side edge it meets instead: the sides of a box stay
/// whole and its top and bottom edges stop one cell short, the smaller gap
/// since a cell is narrower than it is tall.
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
/// loaded, its own glyphs.
constexpr char32_t GlyphOf(std::uint8_t code, bool user_font) {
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
