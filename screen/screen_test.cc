#include "screen/screen.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/session.h"
#include "platform/tty/bios.h"
#include "platform/tty/console.h"

namespace {

using bios::Cell;

constexpr Cell kBackground{176, 31};

// A fresh platform with every cell of both segments holding a marker, so
// that any store shows.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void TearDown() override { session::EndSession(); }

  void Start(std::vector<key_codes::Key> keys) {
    if (started_) session::EndSession();
    started_ = true;
    session::SessionOptions options;
    options.keys = std::move(keys);
    options.use_terminal = false;
    session::StartSession(options);
    screen::DetectAdapter();
    bios::VideoMemory(bios::kColourSegment).fill(kBackground);
    bios::VideoMemory(bios::kMonoSegment).fill(kBackground);
  }

  static Cell At(int col, int row,
                 std::uint16_t segment = bios::kColourSegment) {
    return bios::CellAt(col, row, segment);
  }

  bool started_ = false;
};

bool operator==(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.attr == b.attr;
}

Cell TextCell(char ch, std::uint8_t attr) {
  return {static_cast<std::uint8_t>(ch), attr};
}

std::string Describe(const Cell& c) {
  return "{" + std::to_string(c.ch) + ", " + std::to_string(c.attr) + "}";
}

struct Frame {
  std::uint8_t top_left, top_right, bottom_left, bottom_right;
  std::uint8_t top, bottom, left, right;
};
constexpr Frame kProgramFrame{198, 200, 201, 203, 199, 202, 204, 205};

// What DrawBox leaves in cell (x, y) of a screen that held `before`.
Cell ExpectedBoxCell(int x, int y, int left, int right, int top, int bottom,
                     std::uint8_t attr, const Frame& f, Cell before) {
  if (x >= left && x <= right && y >= top && y <= bottom) {
    std::uint8_t ch = 32;
    const bool at_left = x == left, at_right = x == right;
    const bool at_top = y == top, at_bottom = y == bottom;
    if (at_top && at_left)
      ch = f.top_left;
    else if (at_top && at_right)
      ch = f.top_right;
    else if (at_bottom && at_left)
      ch = f.bottom_left;
    else if (at_bottom && at_right)
      ch = f.bottom_right;
    else if (at_top)
      ch = f.top;
    else if (at_bottom)
      ch = f.bottom;
    else if (at_left)
      ch = f.left;
    else if (at_right)
      ch = f.right;
    return {ch, attr};
  }
  const bool right_shadow = x == right + 1 && y >= top + 1 && y <= bottom + 1;
  const bool bottom_shadow = y == bottom + 1 && x >= left + 1 && x <= right + 1;
  if (right_shadow || bottom_shadow) return {before.ch, 8};
  return before;
}

void ExpectBox(int left, int right, int top, int bottom, std::uint8_t attr,
               const Frame& frame) {
  for (int y = 0; y < bios::kRows; ++y) {
    for (int x = 0; x < bios::kColumns; ++x) {
      const Cell want = ExpectedBoxCell(x, y, left, right, top, bottom, attr,
                                        frame, kBackground);
      const Cell got = bios::CellAt(x, y);
      EXPECT_TRUE(got == want) << "cell (" << x << ", " << y << ") is "
                               << Describe(got) << ", want " << Describe(want);
    }
  }
}

TEST_F(ScreenTest, OutputBoxIsFilledFramedAndShadowedCellForCell) {
  screen::DrawBox(1, 78, 8, 22, 112);
  ExpectBox(1, 78, 8, 22, 112, kProgramFrame);
  // Spot checks of the shadow named in the box's description.
  EXPECT_TRUE(At(79, 9) == (Cell{176, 8}));
  EXPECT_TRUE(At(79, 23) == (Cell{176, 8}));
  EXPECT_TRUE(At(2, 23) == (Cell{176, 8}));
  EXPECT_TRUE(At(1, 23) == kBackground);
  EXPECT_TRUE(At(79, 8) == kBackground);
}

TEST_F(ScreenTest, BannerBoxHasOneInnerRowWithBothEdgePieces) {
  screen::DrawBox(15, 64, 3, 5, 48);
  ExpectBox(15, 64, 3, 5, 48, kProgramFrame);
  EXPECT_EQ(At(15, 4).ch, 204);
  EXPECT_EQ(At(64, 4).ch, 205);
  for (int x = 16; x <= 63; ++x) EXPECT_TRUE(At(x, 4) == (Cell{32, 48})) << x;
}

TEST_F(ScreenTest, NarrowBoxesHaveNoEdgePiecesBetweenTheirCorners) {
  screen::DrawBox(10, 11, 2, 3, 112);
  ExpectBox(10, 11, 2, 3, 112, kProgramFrame);
  EXPECT_EQ(At(10, 2).ch, 198);
  EXPECT_EQ(At(11, 2).ch, 200);
  EXPECT_EQ(At(10, 3).ch, 201);
  EXPECT_EQ(At(11, 3).ch, 203);
}

TEST_F(ScreenTest, ShadowOffTheScreenIsClippedNotWrapped) {
  screen::DrawBox(70, 79, 20, 24, 112);
  ExpectBox(70, 79, 20, 24, 112, kProgramFrame);  // nothing beyond the screen
}

TEST_F(ScreenTest, WriteAtWritesAtMost80Characters) {
  const std::string text(100, 'x');
  screen::WriteAt(1, 3, text, 15);
  for (int x = 0; x < 80; ++x) EXPECT_TRUE(At(x, 2) == (Cell{'x', 15})) << x;
  for (int x = 0; x < 80; ++x) EXPECT_TRUE(At(x, 3) == kBackground) << x;
}

TEST_F(ScreenTest, WriteAtOfAnEmptyTextChangesNothing) {
  screen::WriteAt(20, 5, "", 62);
  for (const Cell& c : bios::VideoMemory()) ASSERT_TRUE(c == kBackground);
}

TEST_F(ScreenTest, WriteAtCountsFromOneAndRunsOnIntoTheNextRow) {
  screen::WriteAt(15, 1, "AB", 127);
  EXPECT_TRUE(At(14, 0) == (Cell{'A', 127}));
  EXPECT_TRUE(At(15, 0) == (Cell{'B', 127}));
  EXPECT_TRUE(At(13, 0) == kBackground);

  screen::WriteAt(79, 2, "xyz", 7);  // the cells follow one another in memory
  EXPECT_TRUE(At(78, 1) == (Cell{'x', 7}));
  EXPECT_TRUE(At(79, 1) == (Cell{'y', 7}));
  EXPECT_TRUE(At(0, 2) == (Cell{'z', 7}));
}

TEST_F(ScreenTest, WriteAtStopsAtTheLastCellOfTheScreen) {
  screen::WriteAt(78, 25, "abcdef", 7);
  EXPECT_TRUE(At(77, 24) == (Cell{'a', 7}));
  EXPECT_TRUE(At(78, 24) == (Cell{'b', 7}));
  EXPECT_TRUE(At(79, 24) == (Cell{'c', 7}));
  EXPECT_TRUE(At(0, 0) == kBackground);
}

TEST_F(ScreenTest, PutCharAndPutAttrStoreOneByteEach) {
  screen::PutChar(1, 1, 'Q');
  screen::PutAttr(80, 25, 0x4E);
  EXPECT_TRUE(At(0, 0) == (Cell{'Q', 31}));
  EXPECT_TRUE(At(79, 24) == (Cell{176, 0x4E}));
}

TEST_F(ScreenTest, MonochromeAdapterTakesWriteAtButNotBoxesAndBars) {
  bios::SetVideoMode(7);
  ASSERT_EQ(bios::GetVideoMode(), 7);
  screen::DetectAdapter();
  EXPECT_EQ(screen::VideoSeg(), bios::kMonoSegment);
  bios::VideoMemory(bios::kColourSegment).fill(kBackground);
  bios::VideoMemory(bios::kMonoSegment).fill(kBackground);

  screen::WriteAt(1, 2, "mono", 7);
  screen::DrawBox(10, 20, 5, 8, 112);
  screen::ClearTitleBar();
  EXPECT_TRUE(At(0, 1, bios::kMonoSegment) == (Cell{'m', 7}));
  EXPECT_TRUE(At(0, 1) == kBackground);
  EXPECT_EQ(At(10, 5).ch, 198);
  EXPECT_TRUE(At(10, 5, bios::kMonoSegment) == kBackground);
  EXPECT_TRUE(At(0, 0) == (Cell{219, 7}));
  EXPECT_TRUE(At(0, 0, bios::kMonoSegment) == kBackground);

  bios::SetVideoMode(3);
  screen::DetectAdapter();
  EXPECT_EQ(screen::VideoSeg(), bios::kColourSegment);
}

TEST_F(ScreenTest, BarsAreSolidLightGreyAcrossTheirRow) {
  screen::ClearTitleBar();
  screen::ClearStatusBar();
  for (int x = 0; x < 80; ++x) {
    EXPECT_TRUE(At(x, 0) == (Cell{219, 7})) << x;
    EXPECT_TRUE(At(x, 24) == (Cell{219, 7})) << x;
    EXPECT_TRUE(At(x, 1) == kBackground) << x;
    EXPECT_TRUE(At(x, 23) == kBackground) << x;
  }
}

TEST_F(ScreenTest, ShowStatusAndShowTitleLeaveTheRestOfTheirRow) {
  screen::ClearTitleBar();
  screen::ClearStatusBar();
  const std::string status = "Processing files! Please wait...";
  const std::string title = "Current File:";
  ASSERT_EQ(status.size(), 32u);
  screen::ShowStatus(status);
  screen::ShowTitle(title);
  const Cell bar{219, 7};
  for (std::size_t x = 0; x < 80; ++x) {
    const Cell want_status = x < status.size() ? TextCell(status[x], 112) : bar;
    const Cell want_title = x < title.size() ? TextCell(title[x], 112) : bar;
    EXPECT_TRUE(At(static_cast<int>(x), 24) == want_status) << x;
    EXPECT_TRUE(At(static_cast<int>(x), 0) == want_title) << x;
  }
}

TEST_F(ScreenTest, ScreenFontIsLoadedUntilTheNextModeSet) {
  EXPECT_FALSE(bios::UserFontLoaded());
  screen::LoadScreenFont();
  EXPECT_TRUE(bios::UserFontLoaded());
  bios::SetVideoMode(3);
  EXPECT_FALSE(bios::UserFontLoaded());
  EXPECT_EQ(bios::GetVideoMode(), 3);
}

TEST_F(ScreenTest, WaitKeyConsumesBothCodesOfAnExtendedKey) {
  Start({{0, 59}, {'a', 30}});
  screen::WaitKey();
  EXPECT_EQ(console::ReadKey(), 'a');
}

TEST_F(ScreenTest, WaitKeyConsumesOneOrdinaryKey) {
  Start({{'x', 45}, {'y', 21}});
  screen::WaitKey();
  EXPECT_EQ(console::ReadKey(), 'y');
}

}  // namespace
