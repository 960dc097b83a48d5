#include "platform/tty/console.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/core/runtime.h"
#include "platform/session.h"
#include "platform/tty/bios.h"
#include "platform/tty/ctrl_break.h"
#include "platform/tty/keyboard.h"
#include "tests/session_fixture.h"

namespace {

using key_codes::Key;

std::string RowText(int row, int from = 0, int count = bios::kColumns) {
  std::string s;
  for (int col = from; col < from + count; ++col) {
    s += static_cast<char>(bios::CellAt(col, row).ch);
  }
  return s;
}

class ConsoleTest : public testing_util::SessionTest {
 protected:
  void Start(std::vector<Key> keys = {}) {
    StartSession({.keys = keys, .use_terminal = false});
  }
  void SetUp() override { Start(); }
};

TEST_F(ConsoleTest, TextColorAndTextBackgroundCombineWithTheAttribute) {
  struct Row {
    std::uint8_t before;
    bool colour;  // TextColor, else TextBackground
    std::uint8_t value;
    std::uint8_t after;
  };
  for (const Row& r : std::vector<Row>{
           {0x07, true, 15, 0x0F},
           {0x1F, true, 14, 0x1E},
           {0x9F, true, 1, 0x11},     // the blink bit goes
           {0x07, true, 0x8E, 0x8E},  // ORed in whole
           {0x07, false, 1, 0x17},
           {0x8F, false, 7, 0xFF},  // blink kept
           {0x70, false, 9, 0x10},  // only the low three bits count
       }) {
    console::TextAttr() = r.before;
    if (r.colour) {
      console::TextColor(r.value);
    } else {
      console::TextBackground(r.value);
    }
    EXPECT_EQ(console::TextAttr(), r.after)
        << int(r.before) << " " << r.colour << " " << int(r.value);
  }
}

TEST_F(ConsoleTest, WriteGoesToVideoMemoryAtTheCursorInTheAttribute) {
  console::GotoXY(10, 3);
  console::TextAttr() = 0x1E;
  console::Write("Hi");
  EXPECT_EQ(RowText(2, 9, 2), "Hi");
  EXPECT_EQ(bios::CellAt(9, 2).attr, 0x1E);
  EXPECT_EQ(console::WhereX(), 12);
  EXPECT_EQ(console::WhereY(), 3);
  std::uint8_t col, row;
  bios::GetCursorPos(col, row);
  EXPECT_EQ(col, 11);
  EXPECT_EQ(row, 2);
  console::WriteLn(" there");
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 4);
}

TEST_F(ConsoleTest, GotoXYOutsideTheScreenIsIgnored) {
  console::GotoXY(5, 5);
  for (auto [x, y] :
       std::vector<std::pair<int, int>>{{0, 1}, {81, 1}, {1, 0}, {1, 26}}) {
    console::GotoXY(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
    EXPECT_EQ(console::WhereX(), 5);
    EXPECT_EQ(console::WhereY(), 5);
  }
}

TEST_F(ConsoleTest, TheLastColumnWrapsAndTheBottomRowScrollsTheWholeScreen) {
  console::GotoXY(1, 1);
  console::Write("top");
  console::GotoXY(79, 25);
  console::TextAttr() = 0x4F;
  console::Write("ab");  // b in column 80 moves the cursor on: a scroll
  EXPECT_EQ(RowText(0, 0, 3), "   ");  // "top" has scrolled off
  EXPECT_EQ(RowText(23, 78, 2), "ab");
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(bios::CellAt(0, 24).attr, 0x4F);  // opened in the attribute
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 25);
  console::WriteLn("x");
  EXPECT_EQ(RowText(23, 0, 1), "x");
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursor) {
  console::GotoXY(1, 2);
  console::Write("abc\bX\rY\a");
  EXPECT_EQ(RowText(1, 0, 4), "YbX ");
  EXPECT_EQ(console::WhereX(), 2);
}

TEST_F(ConsoleTest, ClrScrFillsWithTheAttributeAndHomesTheCursor) {
  console::GotoXY(7, 7);
  console::Write("x");
  console::TextAttr() = 0x1F;
  console::ClrScr();
  for (const bios::Cell& c : bios::VideoMemory()) {
    ASSERT_EQ(c.ch, ' ');
    ASSERT_EQ(c.attr, 0x1F);
  }
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 1);
}

TEST_F(ConsoleTest, TranscriptHoldsEveryLineWritten) {
  console::WriteLn("");
  console::Write("one ");
  console::WriteLn("line");
  console::ClrScr();
  console::Write("open");
  EXPECT_EQ(console::Transcript(),
            (std::vector<std::string>{"", "one line", "open"}));
}

TEST_F(ConsoleTest, ReadKeyGivesAnExtendedKeyInTwoReads) {
  Start({Key{'a', 30}, Key{0, 59}, Key{13, 28}});
  EXPECT_TRUE(console::KeyPressed());
  EXPECT_EQ(console::ReadKey(), 'a');
  EXPECT_EQ(console::ReadKey(), 0);
  EXPECT_TRUE(console::KeyPressed());  // the scan code is still to come
  EXPECT_EQ(console::ReadKey(), 59);
  EXPECT_EQ(console::ReadKey(), 13);
}

// Runs `body` as a program and returns its exit code.
int RunBody(const std::function<void()>& body) {
  return runtime::RunAsProgram(body);
}

TEST_F(ConsoleTest, EndOfInputWhileAKeyIsAwaitedIsCtrlBreak) {
  Start({Key{'a', 30}});
  int code = RunBody([] {
    console::ReadKey();
    console::ReadKey();  // nothing more will come
    console::WriteLn("not reached");
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(runtime::Status().exit_code, 255);
  EXPECT_FALSE(runtime::Status().error_addr.has_value());
  EXPECT_EQ(console::Transcript(), std::vector<std::string>{"^C"});
}

TEST_F(ConsoleTest, APollingLoopEndsAtTheEndOfInput) {
  Start({});
  int polls = 0;
  int code = RunBody([&polls] {
    while (!console::KeyPressed()) ++polls;
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(polls, 0);
}

TEST_F(ConsoleTest, CtrlCFromTheKeyboardBreaksAtTheNextConsoleCall) {
  Start({Key{3, 46}, Key{'x', 45}});
  int code = RunBody([] {
    console::KeyPressed();  // takes Ctrl-C from the input
    console::Write("not reached");
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(console::Transcript(), std::vector<std::string>{"^C"});
}

TEST_F(ConsoleTest, ABreakWhileAChildRunsIsDropped) {
  int code = RunBody([] {
    console::SetBreakHandling(false);
    console::SignalBreak();
    console::SetBreakHandling(true);
    console::WriteLn("goes on");
    console::SignalBreak();
    console::WriteLn("not reached");
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(console::Transcript(), (std::vector<std::string>{"goes on", "^C"}));
}

TEST_F(ConsoleTest, AnEndRequestWhileAChildRunsIsKeptForAfterIt) {
  int code = RunBody([] {
    console::SetBreakHandling(false);
    ctrl_break::SignalEndRequest();  // SIGTERM or SIGHUP
    console::SetBreakHandling(true);
    console::WriteLn("not reached");
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(console::Transcript(), std::vector<std::string>{"^C"});
}

}  // namespace
