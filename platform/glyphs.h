#pragma once
// What a character code of the text screen looks like on a terminal: code
// page 437 as Unicode, the program's own character set in its nearest
// Unicode forms, and ASCII stand-ins for terminals that are not UTF-8.

#include <array>
#include <cstdint>
#include <string>

namespace glyphs {

/// Code page 437, all 256 codes.  Code 0 shows as a blank, as on the PC.
// clang-format off
inline constexpr std::array<char32_t, 256> kCp437 = {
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
  return kCp437[code];
}
constexpr char AsciiOf(std::uint8_t code, bool user_font) {
  if (user_font) {
    for (const FontGlyph& g : kUserFontGlyphs) {
      if (g.code == code) return g.ascii;
    }
  }
  return kAsciiStandIns[code];
}

/// The screen code of a typed Unicode character; 0 when it has none.  The
/// o and O with a stroke give 155 and 157, where the program's character
/// set shows them.
constexpr std::uint8_t Cp437FromUnicode(char32_t c) {
  if (c >= 1 && c < 127) return static_cast<std::uint8_t>(c);
  if (c == U'\u00F8') return 155;
  if (c == U'\u00D8') return 157;
  for (int code = 128; code < 256; ++code) {
    if (kCp437[code] == c) return static_cast<std::uint8_t>(code);
  }
  return 0;
}

/// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t c, std::string& out);

/// True when the locale's character set (LC_ALL, LC_CTYPE, LANG, the first
/// one set) is UTF-8.
bool LocaleIsUtf8();

}  // namespace glyphs
