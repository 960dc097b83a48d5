#include "platform/tty/bios.h"

#include <array>

#include "gtest/gtest.h"
#include "platform/session.h"
#include "tests/session_fixture.h"

namespace bios {
namespace {

class BiosTest : public testing_util::SessionTest {
 protected:
  void SetUp() override {
    StartSession(
        {.keys = std::vector<key_codes::Key>{}, .use_terminal = false});
  }
};

TEST_F(BiosTest, StartsInColourTextWithBlankScreens) {
  EXPECT_EQ(GetVideoMode(), 3);
  EXPECT_FALSE(UserFontLoaded());
  for (std::uint16_t segment : {kColourSegment, kMonoSegment}) {
    for (const Cell& c : VideoMemory(segment)) {
      ASSERT_EQ(c.ch, ' ');
      ASSERT_EQ(c.attr, 7);
    }
  }
  std::uint8_t flags, ext;
  ReadShiftFlags(flags, ext);
  EXPECT_EQ(flags & kInsertToggle, 0);
}

TEST_F(BiosTest, SegmentsAreSeparateBuffers) {
  CellAt(0, 0, kMonoSegment) = {'m', 0x70};
  CellAt(0, 0) = {'c', 0x1F};
  EXPECT_EQ(VideoMemory(kMonoSegment)[0].ch, 'm');
  EXPECT_EQ(VideoMemory(kColourSegment)[0].ch, 'c');
  EXPECT_EQ(&VideoMemory(0xA000), &VideoMemory(kColourSegment));
}

TEST_F(BiosTest, SetVideoModeClearsHomesAndDropsTheFont) {
  CellAt(40, 12) = {'x', 0x4E};
  SetCursorPos(40, 12);
  SetCursorShape(1, 14);
  std::array<std::uint8_t, 4096> glyphs{};
  LoadUserFont(glyphs.data());
  EXPECT_TRUE(UserFontLoaded());

  SetVideoMode(3);
  EXPECT_EQ(GetVideoMode(), 3);
  EXPECT_EQ(CellAt(40, 12).ch, ' ');
  EXPECT_EQ(CellAt(40, 12).attr, 7);
  std::uint8_t col, row, start, end;
  GetCursorPos(col, row);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 0);
  GetCursorShape(start, end);
  EXPECT_EQ(start, 13);
  EXPECT_EQ(end, 14);
  EXPECT_FALSE(UserFontLoaded());

  SetVideoMode(7);
  EXPECT_EQ(GetVideoMode(), 7);
}

TEST_F(BiosTest, ScrollUpMovesOnlyTheRectangle) {
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      CellAt(col, row) = {static_cast<std::uint8_t>('A' + row), 7};
    }
  }
  ScrollUp(2, 9, 76, 21, 0x7F);
  EXPECT_EQ(CellAt(2, 9).ch, 'A' + 10);
  EXPECT_EQ(CellAt(76, 20).ch, 'A' + 21);
  EXPECT_EQ(CellAt(2, 21).ch, ' ');
  EXPECT_EQ(CellAt(76, 21).attr, 0x7F);
  EXPECT_EQ(CellAt(1, 9).ch, 'A' + 9);     // left of it
  EXPECT_EQ(CellAt(77, 21).ch, 'A' + 21);  // right of it
  EXPECT_EQ(CellAt(2, 8).ch, 'A' + 8);     // above it
  EXPECT_EQ(CellAt(2, 22).ch, 'A' + 22);   // below it
}

TEST_F(BiosTest, ScrollingAOneRowWindowBlanksIt) {
  CellAt(5, 3) = {'q', 7};
  ScrollUp(5, 3, 5, 3, 0x1E);
  EXPECT_EQ(CellAt(5, 3).ch, ' ');
  EXPECT_EQ(CellAt(5, 3).attr, 0x1E);
}

TEST_F(BiosTest, WriteCharAttrWritesAtTheCursorWithoutMovingIt) {
  SetCursorPos(3, 4);
  WriteCharAttr('z', 0x7F);
  EXPECT_EQ(CellAt(3, 4).ch, 'z');
  EXPECT_EQ(CellAt(3, 4).attr, 0x7F);
  std::uint8_t col, row;
  GetCursorPos(col, row);
  EXPECT_EQ(col, 3);
  EXPECT_EQ(row, 4);
}

}  // namespace
}  // namespace bios
