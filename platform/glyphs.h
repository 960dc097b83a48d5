#pragma once
// What a character code of the text screen looks like on a terminal: code
// page 437 as Unicode, the program's own character set in its nearest
// Unicode forms, and ASCII stand-ins for terminals that are not UTF-8.

#include <array>
#include <cstdint>
#include <string>

namespace platform {

/// Code page 437, all 256 codes.  Code 0 shows as a blank, as on the PC.
inline constexpr std::array<char32_t, 256> kCp437 = {
    // 00h
    U' ',
    U'\u263A',
    U'\u263B',
    U'\u2665',
    U'\u2666',
    U'\u2663',
    U'\u2660',
    U'\u2022',
    U'\u25D8',
    U'\u25CB',
    U'\u25D9',
    U'\u2642',
    U'\u2640',
    U'\u266A',
    U'\u266B',
    U'\u263C',
    // 10h
    U'\u25BA',
    U'\u25C4',
    U'\u2195',
    U'\u203C',
    U'\u00B6',
    U'\u00A7',
    U'\u25AC',
    U'\u21A8',
    U'\u2191',
    U'\u2193',
    U'\u2192',
    U'\u2190',
    U'\u221F',
    U'\u2194',
    U'\u25B2',
    U'\u25BC',
    // 20h
    U' ',
    U'!',
    U'"',
    U'#',
    U'$',
    U'%',
    U'&',
    U'\'',
    U'(',
    U')',
    U'*',
    U'+',
    U',',
    U'-',
    U'.',
    U'/',
    // 30h
    U'0',
    U'1',
    U'2',
    U'3',
    U'4',
    U'5',
    U'6',
    U'7',
    U'8',
    U'9',
    U':',
    U';',
    U'<',
    U'=',
    U'>',
    U'?',
    // 40h
    U'@',
    U'A',
    U'B',
    U'C',
    U'D',
    U'E',
    U'F',
    U'G',
    U'H',
    U'I',
    U'J',
    U'K',
    U'L',
    U'M',
    U'N',
    U'O',
    // 50h
    U'P',
    U'Q',
    U'R',
    U'S',
    U'T',
    U'U',
    U'V',
    U'W',
    U'X',
    U'Y',
    U'Z',
    U'[',
    U'\\',
    U']',
    U'^',
    U'_',
    // 60h
    U'`',
    U'a',
    U'b',
    U'c',
    U'd',
    U'e',
    U'f',
    U'g',
    U'h',
    U'i',
    U'j',
    U'k',
    U'l',
    U'm',
    U'n',
    U'o',
    // 70h
    U'p',
    U'q',
    U'r',
    U's',
    U't',
    U'u',
    U'v',
    U'w',
    U'x',
    U'y',
    U'z',
    U'{',
    U'|',
    U'}',
    U'~',
    U'\u2302',
    // 80h
    U'\u00C7',
    U'\u00FC',
    U'\u00E9',
    U'\u00E2',
    U'\u00E4',
    U'\u00E0',
    U'\u00E5',
    U'\u00E7',
    U'\u00EA',
    U'\u00EB',
    U'\u00E8',
    U'\u00EF',
    U'\u00EE',
    U'\u00EC',
    U'\u00C4',
    U'\u00C5',
    // 90h
    U'\u00C9',
    U'\u00E6',
    U'\u00C6',
    U'\u00F4',
    U'\u00F6',
    U'\u00F2',
    U'\u00FB',
    U'\u00F9',
    U'\u00FF',
    U'\u00D6',
    U'\u00DC',
    U'\u00A2',
    U'\u00A3',
    U'\u00A5',
    U'\u20A7',
    U'\u0192',
    // A0h
    U'\u00E1',
    U'\u00ED',
    U'\u00F3',
    U'\u00FA',
    U'\u00F1',
    U'\u00D1',
    U'\u00AA',
    U'\u00BA',
    U'\u00BF',
    U'\u2310',
    U'\u00AC',
    U'\u00BD',
    U'\u00BC',
    U'\u00A1',
    U'\u00AB',
    U'\u00BB',
    // B0h
    U'\u2591',
    U'\u2592',
    U'\u2593',
    U'\u2502',
    U'\u2524',
    U'\u2561',
    U'\u2562',
    U'\u2556',
    U'\u2555',
    U'\u2563',
    U'\u2551',
    U'\u2557',
    U'\u255D',
    U'\u255C',
    U'\u255B',
    U'\u2510',
    // C0h
    U'\u2514',
    U'\u2534',
    U'\u252C',
    U'\u251C',
    U'\u2500',
    U'\u253C',
    U'\u255E',
    U'\u255F',
    U'\u255A',
    U'\u2554',
    U'\u2569',
    U'\u2566',
    U'\u2560',
    U'\u2550',
    U'\u256C',
    U'\u2567',
    // D0h
    U'\u2568',
    U'\u2564',
    U'\u2565',
    U'\u2559',
    U'\u2558',
    U'\u2552',
    U'\u2553',
    U'\u256B',
    U'\u256A',
    U'\u2518',
    U'\u250C',
    U'\u2588',
    U'\u2584',
    U'\u258C',
    U'\u2590',
    U'\u2580',
    // E0h
    U'\u03B1',
    U'\u00DF',
    U'\u0393',
    U'\u03C0',
    U'\u03A3',
    U'\u03C3',
    U'\u00B5',
    U'\u03C4',
    U'\u03A6',
    U'\u0398',
    U'\u03A9',
    U'\u03B4',
    U'\u221E',
    U'\u03C6',
    U'\u03B5',
    U'\u2229',
    // F0h
    U'\u2261',
    U'\u00B1',
    U'\u2265',
    U'\u2264',
    U'\u2320',
    U'\u2321',
    U'\u00F7',
    U'\u2248',
    U'\u00B0',
    U'\u2219',
    U'\u00B7',
    U'\u221A',
    U'\u207F',
    U'\u00B2',
    U'\u25A0',
    U'\u00A0',
};

/// The codes whose glyphs the program's own character set redraws, with
/// the Unicode form nearest to each: the o and O with a stroke (as in code
/// page 865), the arrow pointer, the frame pieces that hug the outer edge
/// of a box's border cells, the blanks, the radio-button capsule and the
/// monogram.
struct FontGlyph {
  std::uint8_t code;
  char32_t unicode;
  char ascii;
};
inline constexpr std::array<FontGlyph, 23> kUserFontGlyphs = {{
    {155, U'\u00F8', 'o'},      // o with a stroke
    {157, U'\u00D8', 'O'},      // O with a stroke
    {167, U'\u2196', '^'},      // arrow pointer, tip at the top left
    {198, U'\U0001FB7D', '+'},  // frame top-left corner
    {199, U'\u2594', '-'},      // frame top edge
    {200, U'\U0001FB7E', '+'},  // frame top-right corner
    {201, U'\U0001FB7C', '+'},  // frame bottom-left corner
    {202, U'\u2581', '-'},      // frame bottom edge
    {203, U'\U0001FB7F', '+'},  // frame bottom-right corner
    {204, U'\u258F', '|'},      // frame left edge
    {205, U'\u2595', '|'},      // frame right edge
    {206, U' ', ' '},          {207, U' ', ' '},
    {208, U'\u2768', '('},  // capsule: left cap
    {209, U'\u25CB', ' '},  // capsule: empty middle
    {210, U'\u25CF', '*'},  // capsule: middle with a dot
    {211, U'\u2769', ')'},  // capsule: right cap
    {212, U' ', ' '},          {213, U' ', ' '},
    {214, U' ', ' '},          {215, U' ', ' '},
    {216, U' ', ' '},          {248, U'\u24C3', '@'},  // the monogram
}};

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

}  // namespace platform
