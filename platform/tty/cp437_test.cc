#include "platform/tty/cp437.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace cp437 {
namespace {

TEST(Cp437, TheTableSpotChecked) {
  EXPECT_EQ(kUnicode[0], U' ');
  EXPECT_EQ(kUnicode[1], U'\u263A');
  EXPECT_EQ(kUnicode[127], U'\u2302');
  EXPECT_EQ(kUnicode[129], U'\u00FC');
  EXPECT_EQ(kUnicode[155], U'\u00A2');
  EXPECT_EQ(kUnicode[196], U'\u2500');
  EXPECT_EQ(kUnicode[255], U'\u00A0');
}

TEST(Cp437, TypedCharactersMapBack) {
  EXPECT_EQ(FromUnicode(U'A'), 'A');
  EXPECT_EQ(FromUnicode(U'\u00E9'), 130);
  EXPECT_EQ(FromUnicode(U'\u00F8'), 155);
  EXPECT_EQ(FromUnicode(U'\u20AC'), 0);
  EXPECT_EQ(FromUnicode(U'\u2302'), 0);  // 127 comes from no key
  for (int code = 128; code < 256; ++code) {
    if (code == 155 || code == 157) continue;  // two forms each
    EXPECT_EQ(FromUnicode(kUnicode[code]), code) << code;
  }
}

struct Utf8Case {
  std::string utf8;
  std::string codes;  // up to where the conversion stopped
  FromUtf8Result::Error error;
  char32_t unmapped;
  std::size_t at;
};

TEST(Cp437, Utf8TextInCodePage437) {
  using E = FromUtf8Result::Error;
  for (const Utf8Case& c : std::vector<Utf8Case>{
           {"<No Description Found>", "<No Description Found>", E::kNone, 0, 0},
           {"\xC3\xBC", "\x81", E::kNone, 0, 0},  // ü
           {"Gr\xC3\xB6\xC3\x9F"
            "e",
            "Gr\x94\xE1"
            "e",
            E::kNone, 0, 0},                                      // Größe
           {"\xC3\xB8\xC2\xA2", "\x9B\x9B", E::kNone, 0, 0},      // ø ¢
           {"\xE2\x96\x91\xC2\xA0", "\xB0\xFF", E::kNone, 0, 0},  // ░ nbsp
           {"a\xE2\x82\xAC"
            "b",
            "a", E::kUnmapped, U'\u20AC', 1},  // €
           {"\xF0\x9F\x98\x80", "", E::kUnmapped, U'\U0001F600', 0},
           {"ab\xFC", "ab", E::kNotUtf8, 0, 2},          // Latin-1 ü
           {"\xC3", "", E::kNotUtf8, 0, 0},              // cut short
           {"\xC0\xAF", "", E::kNotUtf8, 0, 0},          // overlong /
           {"\xED\xA0\x80", "", E::kNotUtf8, 0, 0},      // a surrogate
           {"\xF4\x90\x80\x80", "", E::kNotUtf8, 0, 0},  // past U+10FFFF
           {"x\x80", "x", E::kNotUtf8, 0, 1},            // a lone continuation
       }) {
    FromUtf8Result r = FromUtf8(c.utf8);
    EXPECT_EQ(r.text, c.codes) << c.utf8;
    EXPECT_EQ(r.error, c.error) << c.utf8;
    EXPECT_EQ(r.unmapped, c.unmapped) << c.utf8;
    EXPECT_EQ(r.at, c.at) << c.utf8;
  }
}

// What the form can type reads back as what was typed.
TEST(Cp437, EveryTypableCodeComesBackFromItsUtf8) {
  for (int code = 32; code < 256; ++code) {
    if (code == 127) continue;
    const std::string text(1, static_cast<char>(code));
    FromUtf8Result back = FromUtf8(ToUtf8(text));
    EXPECT_EQ(back.error, FromUtf8Result::Error::kNone) << code;
    EXPECT_EQ(back.text, text) << code;
  }
  EXPECT_EQ(ToUtf8("\x81\x9B"), "\xC3\xBC\xC3\xB8");  // ü ø
}

}  // namespace
}  // namespace cp437
