#include "platform/tty/keyboard.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/session.h"
#include "platform/tty/bios.h"
#include "platform/tty/console.h"
#include "platform/tty/ctrl_break.h"
#include "tests/session_fixture.h"

namespace keyboard {
namespace {

constexpr key_codes::Key Ext(std::uint8_t scan_code) {
  return key_codes::Key{0, scan_code};
}
constexpr key_codes::Key Chr(std::uint8_t ch) { return key_codes::Key{ch, 0}; }
class KeyboardTest : public testing_util::SessionTest {
 protected:
  // A new session whose keys are `keys` (unset: standard input).
  static void StartWith(std::optional<std::vector<key_codes::Key>> keys) {
    StartSession({.keys = std::move(keys), .use_terminal = false});
  }
  static std::uint8_t Flags() {
    std::uint8_t flags, ext;
    bios::ReadShiftFlags(flags, ext);
    return flags;
  }
};

TEST_F(KeyboardTest, TestKeysComeInOrderAndThenTheInputEnds) {
  StartWith(std::vector<key_codes::Key>{Chr('a'), Ext(68)});
  ASSERT_TRUE(PollKeyboard(0));
  EXPECT_EQ(TakeKey().ch, 'a');
  ASSERT_TRUE(PollKeyboard(0));
  key_codes::Key f10 = TakeKey();
  EXPECT_EQ(f10.ch, 0);
  EXPECT_EQ(f10.scan, 68);
  EXPECT_FALSE(PollKeyboard(0));
  EXPECT_TRUE(KeyboardInputEnded());
  EXPECT_EQ(KeyboardInputFd(), -1);
}

TEST_F(KeyboardTest, TheObserverSeesEachLookForAKeyAfterTheTestKeys) {
  int looks = 0;
  StartWith(std::vector<key_codes::Key>{Chr('a')});
  SetKeysUsedUpObserver([&looks] { ++looks; });
  ASSERT_TRUE(PollKeyboard(0));
  TakeKey();
  EXPECT_EQ(looks, 0);
  EXPECT_FALSE(PollKeyboard(0));
  EXPECT_FALSE(PollKeyboard(0));
  EXPECT_EQ(looks, 2);
  SetKeysUsedUpObserver(nullptr);
  EXPECT_FALSE(PollKeyboard(0));
  EXPECT_EQ(looks, 2);
}

TEST_F(KeyboardTest, InsertTogglesTheShiftFlagAsItIsTakenIn) {
  StartWith(std::vector<key_codes::Key>{Chr('a'), Ext(82), Chr('b'), Ext(82)});
  EXPECT_EQ(Flags() & bios::kInsertToggle, 0);
  ASSERT_TRUE(PollKeyboard(0));  // 'a' in the buffer
  EXPECT_EQ(Flags() & bios::kInsertToggle, 0);
  TakeKey();
  ASSERT_TRUE(PollKeyboard(0));  // Insert in the buffer
  EXPECT_EQ(Flags() & bios::kInsertToggle, bios::kInsertToggle);
  ASSERT_TRUE(PollKeyboard(0));  // still the same key: no second toggle
  EXPECT_EQ(Flags() & bios::kInsertToggle, bios::kInsertToggle);
  TakeKey();
  PollKeyboard(0);
  TakeKey();
  PollKeyboard(0);  // the second Insert
  EXPECT_EQ(Flags() & bios::kInsertToggle, 0);
}

TEST_F(KeyboardTest, CtrlCIsABreakAndNoKey) {
  StartWith(std::vector<key_codes::Key>{Chr(key_codes::kCtrlC), Chr('z')});
  ASSERT_TRUE(PollKeyboard(0));
  EXPECT_TRUE(ctrl_break::BreakPending());
  EXPECT_EQ(TakeKey().ch, 'z');
}

// Keys from a pipe: the same decoding, a lone ESC at the end is Esc.
TEST_F(KeyboardTest, KeysFromAPipeAreDecoded) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved_stdin = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  close(fds[0]);
  std::string bytes = "x\x1b[A\x1b[2~\x1by\x1b";
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  close(fds[1]);

  StartWith(std::nullopt);
  std::vector<key_codes::Key> keys;
  while (PollKeyboard(1000)) keys.push_back(TakeKey());
  EXPECT_TRUE(KeyboardInputEnded());
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);

  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].ch, 'x');
  EXPECT_EQ(keys[1].scan, key_codes::scan::kUp);
  EXPECT_EQ(keys[2].scan, key_codes::scan::kIns);
  EXPECT_EQ(keys[3].scan, 21);
  EXPECT_EQ(keys[4].ch, 27);
  EXPECT_EQ(Flags() & bios::kInsertToggle, bios::kInsertToggle);
}

}  // namespace
}  // namespace keyboard
