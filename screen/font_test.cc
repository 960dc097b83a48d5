#include "screen/font.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "gtest/gtest.h"

namespace {

using Glyph = std::array<std::uint8_t, 16>;

Glyph GlyphOf(const screen::FontTable& font, int code) {
  Glyph g{};
  for (int r = 0; r < 16; ++r) g[r] = font[code * 16 + r];
  return g;
}

Glyph Repeat(std::uint8_t first, int first_count, std::uint8_t then) {
  Glyph g{};
  for (int r = 0; r < 16; ++r) g[r] = r < first_count ? first : then;
  return g;
}

constexpr Glyph kBlank{};

// The program's own glyphs, row 0 first.
const std::map<int, Glyph>& ProgramGlyphs() {
  static const std::map<int, Glyph> glyphs = {
      {155,
       {0x00, 0x00, 0x00, 0x00, 0x02, 0x7C, 0xCE, 0xCE, 0xD6, 0xE6, 0xE6, 0x7C,
        0x80, 0x00, 0x00, 0x00}},
      {157,
       {0x00, 0x02, 0x7C, 0xCE, 0xCE, 0xD6, 0xD6, 0xD6, 0xD6, 0xE6, 0xE6, 0x7C,
        0x80, 0x00, 0x00, 0x00}},
      {167,
       {0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0xD8, 0x18, 0x0C, 0x0C, 0x0C,
        0x06, 0x06, 0x00, 0x00}},
      {198, Repeat(0xFF, 1, 0xC0)},
      {199, Repeat(0xFF, 1, 0x00)},
      {200, Repeat(0xFF, 1, 0x01)},
      {201, Repeat(0xC0, 15, 0xFF)},
      {202, Repeat(0x00, 15, 0xFF)},
      {203, Repeat(0x01, 15, 0xFF)},
      {204, Repeat(0xC0, 16, 0x00)},
      {205, Repeat(0x01, 16, 0x00)},
      {206, kBlank},
      {207, kBlank},
      {208,
       {0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x04, 0x04, 0x04, 0x04, 0x02, 0x01,
        0x00, 0x00, 0x00, 0x00}},
      {209,
       {0x00, 0x00, 0x00, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0xFE, 0x00, 0x00, 0x00}},
      {210,
       {0x00, 0x00, 0x00, 0xFE, 0x01, 0x7C, 0xFE, 0xFE, 0xFE, 0xFE, 0x7C, 0x01,
        0xFE, 0x00, 0x00, 0x00}},
      {211,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x40, 0x40, 0x40, 0x40, 0x80, 0x00,
        0x00, 0x00, 0x00, 0x00}},
      {212, kBlank},
      {213, kBlank},
      {214, kBlank},
      {215, kBlank},
      {216, kBlank},
  };
  return glyphs;
}

TEST(ScreenFontTest, ProgramGlyphsAreByteForByte) {
  for (const auto& [code, glyph] : ProgramGlyphs()) {
    EXPECT_EQ(GlyphOf(screen::ScreenFont, code), glyph) << "code " << code;
  }
}

TEST(ScreenFontTest, EveryOtherGlyphHasItsOrdinaryShape) {
  for (int code = 0; code < 256; ++code) {
    if (ProgramGlyphs().count(code) != 0 || code == 248) continue;
    EXPECT_EQ(GlyphOf(screen::ScreenFont, code),
              GlyphOf(screen::Cp437Font, code))
        << "code " << code;
  }
}

TEST(ScreenFontTest, MonogramIsAGlyphOfItsOwn) {
  const Glyph monogram = GlyphOf(screen::ScreenFont, 248);
  EXPECT_NE(monogram, kBlank);
  EXPECT_NE(monogram, GlyphOf(screen::Cp437Font, 248));
}

TEST(ScreenFontTest, OrdinarySetHasTheCodePage437Shapes) {
  EXPECT_EQ(GlyphOf(screen::Cp437Font, 0), kBlank);
  EXPECT_EQ(GlyphOf(screen::Cp437Font, 32), kBlank);
  EXPECT_EQ(GlyphOf(screen::Cp437Font, 219),
            Repeat(0xFF, 16, 0));  // full block
  // Light shade: alternating dots on every row.
  for (int r = 0; r < 16; ++r)
    EXPECT_NE(screen::Cp437Font[176 * 16 + r], 0) << r;
  // The line-drawing characters run through the middle of the cell and meet
  // its edges, where the program's frame pieces hug the outside.
  const Glyph horizontal = GlyphOf(screen::Cp437Font, 196);
  int full_rows = 0;
  for (std::uint8_t row : horizontal) full_rows += row == 0xFF;
  EXPECT_EQ(full_rows, 1);
  EXPECT_EQ(horizontal[0], 0);
  EXPECT_EQ(horizontal[15], 0);
  for (int code : {179, 186}) {
    EXPECT_NE(screen::Cp437Font[code * 16], 0) << code;
    EXPECT_NE(screen::Cp437Font[code * 16 + 15], 0) << code;
  }
  EXPECT_NE(GlyphOf(screen::Cp437Font, 198), GlyphOf(screen::ScreenFont, 198));
  // A printable letter is not blank.
  EXPECT_NE(GlyphOf(screen::Cp437Font, 'A'), kBlank);
}

}  // namespace
