#include "platform/session.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/core/runtime.h"
#include "platform/tty/bios.h"
#include "platform/tty/console.h"
#include "platform/tty/key_codes.h"
#include "screen/screen.h"
#include "tests/session_fixture.h"

namespace {

using key_codes::Key;

class SessionStateTest : public testing_util::SessionTest {};

// A run that changed every part of the machine, ended or not, leaves
// nothing to the next one.
TEST_F(SessionStateTest, ANewSessionStartsFromAFreshMachine) {
  int keys_used_up = 0;
  StartSession({.args = {"ONE", "TWO"},
                .keys = std::vector<Key>{{0, key_codes::scan::kIns}},
                .use_terminal = false,
                .on_keys_used_up = [&keys_used_up] { ++keys_used_up; }});
  bios::SetVideoMode(7);
  screen::DetectAdapter();
  bios::SetVideoMode(3);
  bios::LoadUserFont(nullptr);
  console::TextColor(4);
  console::GotoXY(10, 5);
  console::Write("left behind");
  EXPECT_EQ(console::ReadKey(), 0);  // Ins: its scan code waits
  EXPECT_EQ(runtime::RunAsProgram([] { runtime::Halt(7); }), 7);

  StartSession({.keys = std::vector<Key>{{'z', 44}}, .use_terminal = false});
  EXPECT_EQ(session::ParamCount(), 0);
  EXPECT_EQ(runtime::Status().exit_code, 0);
  EXPECT_TRUE(console::Transcript().empty());
  EXPECT_EQ(console::TextAttr(), 7);
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 1);
  EXPECT_EQ(bios::CellAt(9, 4).ch, ' ');
  EXPECT_EQ(bios::CellAt(9, 4).attr, 7);
  EXPECT_FALSE(bios::UserFontLoaded());
  EXPECT_EQ(screen::VideoSeg(), bios::kColourSegment);
  std::uint8_t flags = 0;
  std::uint8_t ext = 0;
  bios::ReadShiftFlags(flags, ext);
  EXPECT_EQ(flags & bios::kInsertToggle, 0);
  EXPECT_EQ(console::ReadKey(), 'z');  // not the last run's scan code
  EXPECT_EQ(runtime::RunAsProgram([] { (void)console::KeyPressed(); }), 255);
  EXPECT_EQ(keys_used_up, 0);  // the last run's observer went with it
}

}  // namespace
