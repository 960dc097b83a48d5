/*
 * Checks the window's drawing by comparing the whole screen, cell by cell, with an expected
 * picture. Each WindowTest starts on a screen filled with one known cell, so a stray write
 * anywhere shows up. Some tests open a window and put bytes into it directly; others run a
 * scripted child through RunInWindow, which goes through prepare, spawn and finish. ExpectScreen
 * and ExpectCursor take the bounds from archive::Window(), so they judge the window opened last
 * and must follow the drawing they check.
 */
#include "archive/window_exec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/proc/exec.h"
#include "platform/session.h"
#include "platform/tty/bios.h"
#include "tests/session_fixture.h"
#include "tests/test_util.h"

namespace {

using testing_util::TempDir;
using testing_util::WriteFileBytes;

// The scripted child, at a path inside the 79 characters of a program
// path whatever the build directory's.
std::string Child() {
  return testing_util::ShortPathCopy(NOTEPULL_SCRIPT_CHILD);
}
// Differs from kFillAttr, so a blank drawn by the window can be told from a cell it never touched.
constexpr std::uint8_t kAttr = 0x7F;
constexpr std::uint8_t kFillAttr = 0x07;
constexpr char kFill = '.';

// Expected window contents, one string a window row: '.' is a cell as the
// screen had it before (a '.' in attribute 7), '_' a blank in the window's
// attribute, any other character that character in the window's attribute.
using Rows = std::vector<std::string>;

class WindowTest : public testing_util::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    FillScreen();
  }

  // Table tests call this again for each case, since the cases of one test share a screen; it also
  // puts the screen cursor back at the top left, where most windows then clamp it from.
  static void FillScreen() {
    for (bios::Cell& cell : bios::VideoMemory()) cell = {kFill, kFillAttr};
    bios::SetCursorPos(0, 0);
  }

  // Every cell of the screen: inside the window as `rows` say (no rows:
  // untouched), outside untouched.
  static void ExpectScreen(const Rows& rows) {
    const archive::WindowState& w = archive::Window();
    for (int row = 0; row < bios::kRows; ++row) {
      for (int col = 0; col < bios::kColumns; ++col) {
        bios::Cell want{kFill, kFillAttr};
        // The bounds are inclusive, as WindowState keeps them.
        bool inside =
            col >= w.Left && col <= w.Right && row >= w.Top && row <= w.Bottom;
        if (inside && !rows.empty()) {
          // The at() calls throw when a picture is smaller than the window, so `rows` needs a full
          // string for every window row, as wide as the window after it is cut to the screen.
          char c = rows.at(row - w.Top).at(col - w.Left);
          if (c == '_') {
            want = {' ', w.Attr};
          } else if (c != kFill) {
            want = {static_cast<std::uint8_t>(c), w.Attr};
          }
        }
        // Character and attribute are compared together: a right letter in the wrong colour fails
        // too.
        bios::Cell got = bios::CellAt(col, row);
        EXPECT_TRUE(got.ch == want.ch && got.attr == want.attr)
            << "cell " << col << "," << row << ": '" << got.ch << "'/"
            << int(got.attr) << ", expected '" << want.ch << "'/"
            << int(want.attr);
      }
    }
  }

  // The window cursor, relative to the window, and the screen cursor on it.
  static void ExpectCursor(int col, int row) {
    // Two checks in one: the window cursor is where the case says, and the screen cursor is on the
    // same cell. The second is the rule the drawing code relies on, since the BIOS writes at the
    // screen cursor.
    const archive::WindowState& w = archive::Window();
    EXPECT_EQ(w.CursorCol - w.Left, col);
    EXPECT_EQ(w.CursorRow - w.Top, row);
    std::uint8_t screen_col;
    std::uint8_t screen_row;
    bios::GetCursorPos(screen_col, screen_row);
    EXPECT_EQ(screen_col, w.CursorCol);
    EXPECT_EQ(screen_row, w.CursorRow);
  }
};

// The child run in the window as the batch runs one: prepared, spawned in
// the current directory, finished at once.
archive::WindowRun RunInWindow(const std::string& program,
                               const std::string& tail, std::uint8_t x1,
                               std::uint8_t y1, std::uint8_t x2,
                               std::uint8_t y2, std::uint8_t attr) {
  archive::WindowRun run;
  std::unique_ptr<exec::StartedChild> child = archive::PrepareForWindow(
      ShortString<255>::From(program), ShortString<255>::From(tail), x1, y1, x2,
      y2, run.start_error);
  // A null child has already left its reason in start_error, so only a prepared one is spawned,
  // and its result takes that place.
  if (child) run.start_error = child->Spawn(-1, -1);
  // Covers a failed prepare and a failed spawn alike, and returns before the window is opened, so
  // neither leaves a mark on the screen.
  if (run.start_error != dos::kOk) return run;
  return archive::FinishInWindow(*child, x1, y1, x2, y2, attr);
}

// One run of bytes through a freshly opened window, with the picture and cursor it must leave. The
// window is given 1-based, as callers give it, but the starting cursor 0-based, as the BIOS takes
// it.
struct PutCase {
  const char* name;
  std::uint8_t x1, y1, x2, y2;        // 1-based window
  std::uint8_t start_col, start_row;  // 0-based screen cursor before
  // A std::string rather than a char pointer because one case holds a NUL byte; that case passes
  // its length, or the text would end there.
  std::string bytes;
  Rows rows;
  int col, row;  // cursor afterwards, relative to the window
};

// Two cases worth tracing. TAB after eight letters in a ten-column window is on a stop, so it
// draws 8 blanks: 2 finish the row, 6 open the next, and X lands in column 6, leaving the cursor
// at 7. The window 70,20 to 90,30 is cut to columns 69 to 79 and rows 19 to 24, which is 11 by 6
// cells, so the twelfth letter starts the second row.
TEST_F(WindowTest, PutWindowCharFollowsTheTables) {
  const PutCase cases[] = {
      {"BEL changes nothing",
       1,
       1,
       5,
       3,
       0,
       0,
       "a\ab",
       {"ab...", ".....", "....."},
       2,
       0},
      {"LF alone keeps the column",
       1,
       1,
       5,
       3,
       0,
       0,
       "ab\nc",
       {"ab...", "..c..", "....."},
       3,
       1},
      {"CR alone returns to the left edge",
       1,
       1,
       5,
       3,
       0,
       0,
       "abc\rX",
       {"Xbc..", ".....", "....."},
       1,
       0},
      {"CR LF on the bottom row scrolls",
       1,
       1,
       5,
       3,
       0,
       2,
       "ab\r\n",
       {".....", "ab...", "_____"},
       0,
       2},
      {"a line as wide as the window, then CR LF, leaves a row",
       1,
       1,
       5,
       3,
       0,
       0,
       "abcde\r\n",
       {"abcde", ".....", "....."},
       0,
       2},
      {"the character after a full row starts the next",
       1,
       1,
       5,
       3,
       0,
       0,
       "abcdef",
       {"abcde", "f....", "....."},
       1,
       1},
      {"a wrap in the bottom row scrolls",
       1,
       1,
       5,
       3,
       0,
       2,
       "abcdeX",
       {".....", "abcde", "X____"},
       1,
       2},
      {"BS at the left edge does nothing",
       1,
       1,
       5,
       3,
       0,
       0,
       "ab\r\b",
       {"ab...", ".....", "....."},
       0,
       0},
      {"BS erases the cell it moves onto",
       1,
       1,
       5,
       3,
       0,
       0,
       "abc\b",
       {"ab_..", ".....", "....."},
       2,
       0},
      {"BS never goes back a row",
       1,
       1,
       5,
       3,
       0,
       0,
       "abcdef\b\b",
       {"abcde", "_....", "....."},
       0,
       1},
      {"TAB on a stop draws 8 blanks",
       1,
       1,
       20,
       2,
       0,
       0,
       "\tX",
       {"________X...........", "...................."},
       9,
       0},
      {"TAB one before a stop draws 1 blank",
       1,
       1,
       20,
       2,
       0,
       0,
       "abcdefg\tX",
       {"abcdefg_X...........", "...................."},
       9,
       0},
      {"TAB on a later stop moves 8 columns",
       1,
       1,
       20,
       2,
       0,
       0,
       "abcdefgh\tX",
       {"abcdefgh________X...", "...................."},
       17,
       0},
      {"TAB stops count from the window's left edge",
       5,
       1,
       24,
       2,
       0,
       0,
       "a\tX",
       {"a_______X...........", "...................."},
       9,
       0},
      {"TAB blanks past the right edge go on in the next row",
       1,
       1,
       10,
       2,
       0,
       0,
       "abcdefgh\tX",
       {"abcdefgh__", "______X..."},
       7,
       1},
      {"in a one-row window LF blanks the row",
       1,
       1,
       5,
       1,
       0,
       0,
       "abc\n",
       {"_____"},
       3,
       0},
      {"in a one-row window a wrap blanks the row",
       1,
       1,
       5,
       1,
       0,
       0,
       "abcdefg",
       {"fg___"},
       2,
       0},
      {"a one-column window", 3, 1, 3, 3, 0, 0, "abcd", {"c", "d", "_"}, 0, 2},
      {"every other byte is drawn as its glyph",
       1,
       1,
       10,
       1,
       0,
       0,
       std::string("\0\x0C\x1A\x1B\x80\xFF$", 7),
       {std::string("\0\x0C\x1A\x1B\x80\xFF$...", 10)},
       7,
       0},
      {"a window past the screen is cut at its edges",
       70,
       20,
       90,
       30,
       0,
       0,
       "abcdefghijkl",
       {"abcdefghijk", "l..........", "...........", "...........",
        "...........", "..........."},
       1,
       1},
  };
  for (const PutCase& c : cases) {
    SCOPED_TRACE(c.name);
    FillScreen();
    // Has to come before OpenWindow, which takes the window cursor from the screen cursor.
    bios::SetCursorPos(c.start_col, c.start_row);
    ASSERT_TRUE(archive::OpenWindow(c.x1, c.y1, c.x2, c.y2, kAttr));
    for (char byte : c.bytes)
      archive::PutWindowChar(static_cast<std::uint8_t>(byte));
    ExpectScreen(c.rows);
    ExpectCursor(c.col, c.row);
  }
}

// Column and row are clamped separately: from 1,15 only the column moves, to 2, while 79,24 is
// pulled in on both, to 76,21. Positions already inside, such as 40,15, stay as they are.
TEST_F(WindowTest, StartCursorIsClampedIntoTheWindow) {
  struct Case {
    std::uint8_t col, row;            // screen cursor before
    std::uint8_t want_col, want_row;  // window cursor
  };
  // The archiver window: 0-based columns 2 to 76, rows 9 to 21.
  const Case cases[] = {
      {0, 0, 2, 9},   {79, 24, 76, 21}, {40, 3, 40, 9},   {1, 15, 2, 15},
      {78, 5, 76, 9}, {40, 23, 40, 21}, {40, 15, 40, 15}, {2, 21, 2, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.col) << "," << int(c.row));
    bios::SetCursorPos(c.col, c.row);
    ASSERT_TRUE(archive::OpenWindow(3, 10, 77, 22, kAttr));
    const archive::WindowState& w = archive::Window();
    EXPECT_EQ(w.Left, 2);
    EXPECT_EQ(w.Top, 9);
    EXPECT_EQ(w.Right, 76);
    EXPECT_EQ(w.Bottom, 21);
    EXPECT_EQ(w.Attr, kAttr);
    EXPECT_EQ(w.CursorCol, c.want_col);
    EXPECT_EQ(w.CursorRow, c.want_row);
    std::uint8_t col;
    std::uint8_t row;
    bios::GetCursorPos(col, row);
    EXPECT_EQ(col, c.want_col);
    EXPECT_EQ(row, c.want_row);
    // Opening a window moves the cursor but draws nothing, so the fill must still be there, inside
    // the window as well.
    ExpectScreen({});
  }
}

TEST_F(WindowTest, InvalidWindowGives99AndTouchesNothing) {
  TempDir dir;
  // A script with visible text, so that a child run by mistake would leave a trace on the screen.
  WriteFileBytes(dir / "script", "would be drawn");
  struct Case {
    std::uint8_t x1, y1, x2, y2;
  };
  // In turn: left edge 0, top edge 0, right before left, bottom before top, and all zero.
  const Case cases[] = {{0, 5, 10, 8},
                        {2, 0, 10, 8},
                        {11, 5, 10, 8},
                        {2, 9, 10, 8},
                        {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.x1) << "," << int(c.y1) << ","
                                    << int(c.x2) << "," << int(c.y2));
    // Seven different values, so that a field overwritten or swapped with another is noticed.
    const archive::WindowState before{1, 2, 3, 4, 5, 6, 7};
    archive::Window() = before;
    bios::SetCursorPos(40, 12);
    archive::WindowRun run = RunInWindow(Child(), "emit " + (dir / "script"),
                                         c.x1, c.y1, c.x2, c.y2, kAttr);
    EXPECT_EQ(run.start_error, archive::kInvalidWindow);
    const archive::WindowState& w = archive::Window();
    EXPECT_EQ(w.CursorCol, before.CursorCol);
    EXPECT_EQ(w.CursorRow, before.CursorRow);
    EXPECT_EQ(w.Left, before.Left);
    EXPECT_EQ(w.Top, before.Top);
    EXPECT_EQ(w.Right, before.Right);
    EXPECT_EQ(w.Bottom, before.Bottom);
    EXPECT_EQ(w.Attr, before.Attr);
    std::uint8_t col;
    std::uint8_t row;
    bios::GetCursorPos(col, row);
    EXPECT_EQ(col, 40);
    EXPECT_EQ(row, 12);
    // ASSERT stops at the first changed cell instead of reporting each of the screen's 2000.
    for (const bios::Cell& cell : bios::VideoMemory()) {
      ASSERT_TRUE(cell.ch == kFill && cell.attr == kFillAttr);
    }
  }
}

// Runs the scripted child on `script` in the window.
std::uint16_t RunScript(const TempDir& dir, const std::string& script,
                        std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                        std::uint8_t y2) {
  // Written anew for each run, so one directory can serve several scripts in turn.
  WriteFileBytes(dir / "script", script);
  archive::WindowRun run =
      RunInWindow(Child(), "emit " + (dir / "script"), x1, y1, x2, y2, kAttr);
  EXPECT_EQ(run.start_error, 0);
  EXPECT_EQ(run.exit_status, 0);
  return run.start_error;
}

// The window is columns 10 to 19 and rows 5 to 12, 0-based, and the cursor starts in its top left
// corner. "lost" takes the first row and the ten letters the second; their wrap and the LF after
// it leave the third empty. The digits fill the eighth row, and their wrap scrolls once, which
// pushes "lost" out and leaves a blank row in the window's attribute for "end".
TEST_F(WindowTest, ScriptedChildIsDrawnAsTheTablesSay) {
  // Every LF becomes CR LF, through the child's terminal when the screen is
  // shown and through the pipe when it is not.  Eight rows of ten columns,
  // and one line more than they hold.
  const std::string script =
      "lost\n"
      "ABCDEFGHIJ\n"    // exactly as wide as the window: an empty row follows
      "\tX\n"           // TAB on a stop
      "abcdefg\tY\a\n"  // TAB one before a stop; BEL
      "QR\bS\r\b\n"     // BS erasing R; BS at the left edge erasing nothing
      "12345\r67\n"     // CR
      "0123456789"      // the bottom row filled: the wrap scrolls
      "end";
  for (exec::ChildOutput output :
       {exec::ChildOutput::kTerminal, exec::ChildOutput::kPipe}) {
    SCOPED_TRACE(output == exec::ChildOutput::kPipe ? "pipe" : "terminal");
    // Chosen before RunScript, which prepares the child; both kinds of output must give the same
    // picture.
    exec::SetChildOutput(output);
    FillScreen();
    TempDir dir;
    RunScript(dir, script, 11, 6, 20, 13);
    ExpectScreen({
        "ABCDEFGHIJ",
        "..........",
        "________X.",
        "abcdefg_Y.",
        "QS........",
        "67345.....",
        "0123456789",
        "end_______",
    });
    ExpectCursor(3, 7);
  }
  // Hands the choice back to kAuto, as the loop ends with the pipe forced.
  exec::SetChildOutput(exec::ChildOutput::kAuto);
}

// Columns 3 to 77 are 2 to 76 counted from 0. The 75th x fills column 76, the y wraps to column 2
// of the next row, and column 77, just outside, keeps its fill.
TEST_F(WindowTest, ArchiverWindowHolds75CharactersARow) {
  TempDir dir;
  RunScript(dir, std::string(75, 'x') + "y", 3, 10, 77, 22);
  EXPECT_EQ(bios::CellAt(76, 9).ch, 'x');
  EXPECT_EQ(bios::CellAt(2, 10).ch, 'y');
  EXPECT_EQ(bios::CellAt(2, 10).attr, kAttr);
  EXPECT_EQ(bios::CellAt(77, 9).ch, kFill);
  ExpectCursor(1, 1);
}

// The second run opens the same window anew, yet its cursor comes from the screen cursor, which
// the first run left after "abc"; so "def" follows on the same row.
TEST_F(WindowTest, EachRunGoesOnWhereTheLastStopped) {
  TempDir dir;
  RunScript(dir, "abc", 1, 1, 10, 2);
  RunScript(dir, "def", 1, 1, 10, 2);
  ExpectScreen({"abcdef....", ".........."});
  ExpectCursor(6, 0);
}

TEST_F(WindowTest, FailedStartDrawsNothing) {
  bios::SetCursorPos(5, 12);
  archive::WindowRun run = RunInWindow(
      "C:\\NO\\SUCH.EXE", "-o GAME.ZIP FILE_ID.DIZ", 3, 10, 77, 22, kAttr);
  // DOS error 3, path not found: the directory in the program's path does not exist.
  EXPECT_EQ(run.start_error, 3);
  // With no rows given, every cell of the screen must still be the fill, whatever bounds the
  // window state holds.
  ExpectScreen({});
  std::uint8_t col;
  std::uint8_t row;
  bios::GetCursorPos(col, row);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(row, 12);
}

}  // namespace
