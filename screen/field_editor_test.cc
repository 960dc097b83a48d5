#include "screen/field_editor.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/session.h"
#include "platform/tty/bios.h"
#include "screen/screen.h"

namespace {

using key_codes::Key;
using Keys = std::vector<Key>;

// Keys as the keyboard BIOS delivers them: character code and scan code, or
// 0 and the scan code of an extended key.
const Keys kEnter = {{13, 28}};
const Keys kEsc = {{27, 1}};
const Keys kTab = {{9, 15}};
const Keys kBackspace = {{8, 14}};
const Keys kCtrlU = {{21, 22}};
const Keys kAltY = {{0, 21}};
const Keys kF1 = {{0, 59}};
const Keys kF10 = {{0, 68}};
const Keys kHome = {{0, 71}};
const Keys kLeft = {{0, 75}};
const Keys kRight = {{0, 77}};
const Keys kEnd = {{0, 79}};
const Keys kIns = {{0, 82}};
const Keys kDel = {{0, 83}};

Keys Type(const std::string& text) {
  Keys keys;
  for (char ch : text) keys.push_back({static_cast<std::uint8_t>(ch), 0});
  return keys;
}

Keys Times(int n, const Keys& key) {
  Keys keys;
  for (int i = 0; i < n; ++i) keys.insert(keys.end(), key.begin(), key.end());
  return keys;
}

Keys Seq(std::initializer_list<Keys> parts) {
  Keys keys;
  for (const Keys& part : parts) {
    keys.insert(keys.end(), part.begin(), part.end());
  }
  return keys;
}

// The setup form's terminating keys: Enter, Esc, and the extended codes of
// Alt+Y, F10, Up and Down.
const screen::KeySet kFormKeys = screen::KeySetOf({13, 21, 27, 68, 72, 80});

constexpr std::uint8_t kCol = 26;
constexpr std::uint8_t kRow = 10;
constexpr std::uint8_t kAttr = 112;

struct EditCase {
  const char* name;
  std::string text;
  std::uint8_t pos;  // 1-based
  std::uint8_t max_len;
  std::uint8_t width;
  std::uint8_t mode;
  Keys keys;
  std::string want_text;
  std::uint8_t want_pos;
  std::uint8_t want_result;
  screen::KeySet terminators = kFormKeys;
};

class EditFieldTest : public ::testing::TestWithParam<EditCase> {
 protected:
  void TearDown() override { session::EndSession(); }
};

void StartWithKeys(const Keys& keys) {
  session::SessionOptions options;
  options.keys = keys;
  options.use_terminal = false;
  session::StartSession(options);
  screen::DetectAdapter();
}

// Insert mode is off at start, so typing overwrites until Ins is pressed.
const EditCase kCases[] = {
    {"TrailingBlanksGoAndTheCursorStartsOnTheFirstCharacter", "abc  ", 1, 10,
     10, screen::InputAny, kEnter, "abc", 1, 13},
    {"TypingPastWidthScrollsUntilTheLastPosition", "", 1, 20, 5,
     screen::InputAny, Seq({Type("abcdefgh"), kEnter}), "abcdefgh", 9, 13},
    {"TypingAtTheLastPositionOverwritesItsCharacter", "", 1, 20, 5,
     screen::InputAny, Seq({Type("abcdefghijklmnopqrstUVW"), kEnter}),
     "abcdefghijklmnopqrsW", 20, 13},
    {"InsertingAtTheLastPositionOfAFullTextDropsTheCharacter", "", 1, 20, 5,
     screen::InputAny, Seq({kIns, Type("abcdefghijklmnopqrstUVW"), kEnter}),
     "abcdefghijklmnopqrst", 20, 13},
    {"InsertModeDropsCharactersOnAFullText", "abcdefghij", 4, 10, 10,
     screen::InputAny, Seq({kIns, Type("X"), kEnter}), "abcdefghij", 4, 13},
    {"OverwriteModeReplacesTheCharacterOnAFullText", "abcdefghij", 4, 10, 10,
     screen::InputAny, Seq({Type("X"), kEnter}), "abcXefghij", 5, 13},
    {"InsertModeInsertsInAShortText", "abc", 2, 10, 10, screen::InputAny,
     Seq({kIns, Type("X"), kEnter}), "aXbc", 3, 13},
    {"InsTwiceIsOverwriteAgain", "abc", 2, 10, 10, screen::InputAny,
     Seq({kIns, kIns, Type("X"), kEnter}), "aXc", 3, 13},
    {"TypingPastTheEndFillsWithBlanks", "abc", 1, 10, 10, screen::InputAny,
     Seq({Times(5, kRight), Type("X"), kEnter}), "abc  X", 7, 13},
    {"RightStopsAtTheLastPosition", "", 1, 3, 3, screen::InputAny,
     Seq({Times(5, kRight), Type("X"), kEnter}), "  X", 3, 13},
    {"BackspaceAtTheFirstPositionDoesNothing", "abc", 1, 10, 10,
     screen::InputAny, Seq({kBackspace, kEnter}), "abc", 1, 13},
    {"BackspaceJustAfterTheTextDeletesTheLastCharacter", "abc", 1, 10, 10,
     screen::InputAny, Seq({kEnd, kBackspace, kEnter}), "ab", 3, 13},
    {"BackspaceFurtherRightOnlyMovesTheCursor", "abc", 1, 10, 10,
     screen::InputAny, Seq({kEnd, kRight, kBackspace, kEnter}), "abc", 4, 13},
    {"BackspaceInsideTheTextDeletesBeforeTheCursor", "abcd", 3, 10, 10,
     screen::InputAny, Seq({kBackspace, kEnter}), "acd", 2, 13},
    {"BackspaceAtTheWindowsLeftEdgeScrolls", "abcdefghij", 9, 20, 5,
     screen::InputAny, Seq({Times(4, kLeft), kBackspace, kEnter}), "abcefghij",
     4, 13},
    {"DelDeletesUnderTheCursor", "abc", 2, 10, 10, screen::InputAny,
     Seq({kDel, kEnter}), "ac", 2, 13},
    {"DelJustAfterTheTextChangesNothing", "abc", 1, 10, 10, screen::InputAny,
     Seq({kEnd, kDel, kEnter}), "abc", 4, 13},
    {"DelBeyondTheTextChangesNothing", "abc", 1, 10, 10, screen::InputAny,
     Seq({kEnd, kRight, kDel, kEnter}), "abc", 5, 13},
    {"EndOnAShortTextGoesJustAfterIt", "abc", 1, 10, 10, screen::InputAny,
     Seq({kEnd, kEnter}), "abc", 4, 13},
    {"EndOnATextWiderThanTheWindowGoesJustAfterIt", "abcdefgh", 1, 20, 5,
     screen::InputAny, Seq({kEnd, kEnter}), "abcdefgh", 9, 13},
    {"EndOnAFullTextGoesToItsLastCharacter", "abcdefghij", 1, 10, 10,
     screen::InputAny, Seq({kEnd, kEnter}), "abcdefghij", 10, 13},
    {"HomeGoesToTheStart", "abc", 3, 10, 10, screen::InputAny,
     Seq({kHome, Type("X"), kEnter}), "Xbc", 2, 13},
    {"LeftScrollsAtTheWindowsLeftEdge", "abcdefghij", 9, 20, 5,
     screen::InputAny, Seq({Times(5, kLeft), kEnter}), "abcdefghij", 4, 13},
    {"CtrlUNeverEndsEditing", "abc", 1, 10, 10, screen::InputAny,
     Seq({kCtrlU, kEnter}), "abc", 1, 13},
    {"AltYEndsEditing", "abc", 2, 10, 10, screen::InputAny,
     Seq({kCtrlU, kAltY}), "abc", 2, 21},
    {"F10EndsEditing", "abc", 1, 10, 10, screen::InputAny,
     Seq({Type("x"), kF10}), "xbc", 2, 68},
    {"OtherExtendedKeysAreIgnored", "abc", 1, 10, 10, screen::InputAny,
     Seq({kF1, kIns, kIns, kEnter}), "abc", 1, 13},
    {"LeftAsTerminatorFirstMovesThenEnds", "abc", 3, 10, 10, screen::InputAny,
     kLeft, "abc", 2, 75, screen::KeySetOf({13, 75})},
    {"HomeAsTerminatorFirstMovesThenEnds", "abc", 3, 10, 10, screen::InputAny,
     kHome, "abc", 1, 71, screen::KeySetOf({13, 71})},
    {"EscEndsAndKeepsTheEdits", "abc", 4, 10, 10, screen::InputAny,
     Seq({Type("d"), kEsc}), "abcd", 5, 27},
    {"TabEndsEditingWhenInTheSet", "abc", 1, 10, 10, screen::InputAny, kTab,
     "abc", 1, 9, screen::KeySetOf({9, 13})},
    {"TabIsIgnoredWhenNotInTheSet", "abc", 1, 10, 10, screen::InputAny,
     Seq({kTab, kEnter}), "abc", 1, 13},
    {"EnterIsIgnoredWhenNotInTheSet", "abc", 1, 10, 10, screen::InputAny,
     Seq({kEnter, kEsc}), "abc", 1, 27, screen::KeySetOf({27})},
    {"ModeZeroAcceptsAnything", "", 1, 10, 10, 0,
     Seq({Type("A1 \x82~"), kEnter}), "A1 \x82~", 6, 13},
    {"ModeSevenAcceptsAnything", "", 1, 10, 10, 7,
     Seq({Type("A1 \x82~"), kEnter}), "A1 \x82~", 6, 13},
    {"PathCharsRefuseCapitalsAndTheBlank", "", 1, 20, 20,
     screen::InputPathChars, Seq({Type("C:\\Dos 1\\a_b.e~$?"), kEnter}),
     ":\\os1\\a_b.e~", 13, 13},
    {"LettersTakeLettersBlanksAndTheNordicOnes", "", 1, 20, 20,
     screen::InputLetters,
     Seq({Type("Ab1 z.\x86\x8f\x91\x92\x9b\x9d\x80"), kEnter}),
     "Ab z\x86\x8f\x91\x92\x9b\x9d", 11, 13},
    {"OtherControlCodesAreIgnored", "abc", 1, 10, 10, screen::InputAny,
     Seq({Keys{{1, 30}, {10, 36}, {127, 14}}, kEnter}),
     "\x7f"
     "bc",
     2, 13},
    // The PC codes of Ctrl, Alt and Shift with cursor and function keys
    // (Ctrl+Left, Ctrl+Right, Ctrl+Home, Ctrl+End, Alt+Left, Shift+F10)
    // edit nothing and end nothing.
    {"ModifiedCursorAndFunctionKeysAreIgnored", "abc", 3, 10, 10,
     screen::InputAny,
     Seq({Keys{{0, 115}, {0, 116}, {0, 119}, {0, 117}, {0, 155}, {0, 93}},
          Type("X"), kEnter}),
     "abX", 4, 13},
    {"TextLongerThanMaxLenCountsAsFull", "abcdefghijkl", 1, 10, 10,
     screen::InputAny, Seq({kIns, Type("X"), kEnd, kEnter}), "abcdefghijkl", 12,
     13},
};

TEST_P(EditFieldTest, KeysGiveTextPositionAndResult) {
  const EditCase& c = GetParam();
  StartWithKeys(c.keys);
  std::string text = c.text;
  std::uint8_t pos = c.pos;
  const std::uint8_t result = screen::EditField(
      kCol, kRow, c.max_len, c.width, kAttr, c.mode, pos, text, c.terminators);
  EXPECT_EQ(text, c.want_text);
  EXPECT_EQ(pos, c.want_pos);
  EXPECT_EQ(result, c.want_result);
}

std::string CaseName(const ::testing::TestParamInfo<EditCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EditFieldTest, ::testing::ValuesIn(kCases),
                         CaseName);

// The field's cells, as characters.
std::string FieldCells(std::uint8_t width) {
  std::string cells;
  for (int i = 0; i < width; ++i) {
    const bios::Cell& c = bios::CellAt(kCol - 1 + i, kRow - 1);
    EXPECT_EQ(c.attr, kAttr) << "cell " << i;
    cells.push_back(static_cast<char>(c.ch));
  }
  return cells;
}

class EditFieldScreenTest : public ::testing::Test {
 protected:
  void TearDown() override { session::EndSession(); }

  std::uint8_t Edit(const Keys& keys, std::string& text, std::uint8_t pos,
                    std::uint8_t max_len, std::uint8_t width) {
    if (started_) session::EndSession();
    started_ = true;
    StartWithKeys(keys);
    bios::VideoMemory().fill({'#', 7});
    pos_ = pos;
    return screen::EditField(kCol, kRow, max_len, width, kAttr,
                             screen::InputAny, pos_, text, kFormKeys);
  }

  static void ExpectCursorAt(int col, int row) {
    std::uint8_t x = 0, y = 0;
    bios::GetCursorPos(x, y);
    EXPECT_EQ(x, col - 1);
    EXPECT_EQ(y, row - 1);
  }

  std::uint8_t pos_ = 1;
  bool started_ = false;
};

TEST_F(EditFieldScreenTest, FieldShowsTheTextThenBlanksAndTheCursorOnIt) {
  std::string text = "abc  ";
  Edit(kEnter, text, 1, 10, 10);
  EXPECT_EQ(FieldCells(10), "abc       ");
  EXPECT_EQ(bios::CellAt(kCol - 2, kRow - 1).ch, '#');  // before the field
  EXPECT_EQ(bios::CellAt(kCol + 9, kRow - 1).ch, '#');  // after it
  ExpectCursorAt(kCol, kRow);
  std::uint8_t start = 0, end = 0;
  bios::GetCursorShape(start, end);
  EXPECT_EQ(start, 13);  // an underline again on return
  EXPECT_EQ(end, 14);
}

TEST_F(EditFieldScreenTest, CursorStaysInTheLastCellWhileTheWindowScrolls) {
  std::string text;
  Edit(Seq({Type("abcdefgh"), kEnter}), text, 1, 20, 5);
  ExpectCursorAt(kCol + 4, kRow);
  EXPECT_EQ(FieldCells(5), "abcde");  // the start of the text again
}

TEST_F(EditFieldScreenTest, DeletedCharactersLeaveBlankCells) {
  std::string text = "abcdef";
  Edit(Seq({kEnd, Times(3, kBackspace), kEnter}), text, 1, 10, 10);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(FieldCells(10), "abc       ");
  ExpectCursorAt(kCol + 3, kRow);
}

TEST_F(EditFieldScreenTest, InsertToggleSetsTheModeBeforeEveryKey) {
  std::string text = "abc";
  Edit(Seq({Type("X"), kIns, Type("Y"), kEnter}), text, 1, 10, 10);
  EXPECT_EQ(text, "XYbc");  // X overwrote the a, Y went in before the b
  std::uint8_t flags = 0;
  std::uint8_t ext = 0;
  bios::ReadShiftFlags(flags, ext);
  EXPECT_NE(flags & bios::kInsertToggle, 0);
}

TEST_F(EditFieldScreenTest, ReturnedPositionResumesWhereEditingStopped) {
  std::string text = "abcdefghijklmno";
  Edit(Seq({kEnd, kLeft, kEnter}), text, 1, 20, 5);
  ASSERT_EQ(pos_, 15);
  const std::uint8_t resumed = pos_;
  Edit(Seq({Type("X"), kEnter}), text, resumed, 20, 5);
  EXPECT_EQ(text, "abcdefghijklmnX");
}

TEST(KeySetTest, MembersAreBitsOfThirtyTwoBytes) {
  const screen::KeySet set = screen::KeySetOf({0, 9, 13, 255});
  EXPECT_EQ(set.bits[0], 0x01);
  EXPECT_EQ(set.bits[1], 0x22);  // 9 and 13
  EXPECT_EQ(set.bits[31], 0x80);
  EXPECT_TRUE(set.Has(13));
  EXPECT_FALSE(set.Has(14));
  screen::KeySet range;
  range.AddRange(250, 255);
  EXPECT_EQ(range.bits[31], 0xFC);
}

TEST(KeySetTest, PathCharSetHoldsExactlyThePathCharacters) {
  const std::string refused = " \"$',/;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^`|";
  for (int key = 0; key < 256; ++key) {
    const bool printable_refused =
        key >= 32 && key < 128 &&
        refused.find(static_cast<char>(key)) != std::string::npos;
    const bool want = key >= 33 && !printable_refused;
    EXPECT_EQ(screen::PathCharSet.Has(static_cast<std::uint8_t>(key)), want)
        << key;
  }
}

TEST(StringOfTest, CountsAreClampedToZeroAnd80) {
  EXPECT_EQ(screen::StringOf(3, '-'), "---");
  EXPECT_EQ(screen::StringOf(0, '-'), "");
  EXPECT_EQ(screen::StringOf(-5, '-'), "");
  EXPECT_EQ(screen::StringOf(200, ' '), std::string(80, ' '));
}

TEST(TrimRightTest, RemovesTrailingBlanksOnly) {
  for (const auto& [in, out] :
       std::vector<std::pair<std::string, std::string>>{{"abc  ", "abc"},
                                                        {"  a b ", "  a b"},
                                                        {"   ", ""},
                                                        {"", ""},
                                                        {"abc", "abc"}}) {
    std::string s = in;
    screen::TrimRight(s);
    EXPECT_EQ(s, out) << "'" << in << "'";
  }
}

}  // namespace
