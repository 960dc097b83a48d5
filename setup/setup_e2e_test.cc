// The setup form of the real notepull on a real terminal (tmux), saving
// into the very executable that runs it.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "gtest/gtest.h"
#include "tests/configured_copy.h"
#include "tests/pty_run.h"
#include "tests/setup_fixture.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_pty::TmuxSession;
using testing_util::ReadFileBytes;

using testing_util::kFillOut;

bool Shows(const TmuxSession& tmux, const std::string& text) {
  return tmux.Capture().find(text) != std::string::npos;
}

/// The slot record behind `tag` in a file's bytes; empty when the tag is
/// not there.
std::string SlotAfter(const std::string& bytes, const std::string& tag,
                      std::size_t size) {
  std::size_t at = bytes.find(tag);
  if (at == std::string::npos) return "";
  return bytes.substr(at + tag.size() + 1, size);
}

/// A freshly built notepull, copied into a directory of its own.
class SetupEndToEndTest : public testing_util::FreshProgramTest {
 protected:
  void SetUp() override {
    FreshProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Install(exe_);
  }

  /// The bytes that differ from the built file lie in the three slots.
  void ExpectOnlySlotsChanged(const std::string& bytes) {
    ASSERT_EQ(bytes.size(), built_.size());
    const std::size_t block =
        built_.find(config::LoadedConfig().tag_a.str()) - 1;
    const std::size_t slots[][2] = {{8, 51}, {68, 51}, {128, 41}};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == built_[i]) continue;
      bool in_slot = false;
      for (const auto& slot : slots) {
        in_slot |= i >= block + slot[0] && i < block + slot[0] + slot[1];
      }
      ASSERT_TRUE(in_slot) << "byte " << i;
    }
  }

  std::string exe_ = dir_ / "notepull";
};

TEST_F(SetupEndToEndTest, FirstRunSavesIntoTheRunningExecutable) {
  std::string saved;
  {
    TmuxSession tmux({exe_, "*.ZIP"}, 80, 25, dir_.path());
    ASSERT_TRUE(tmux.ok());
    ASSERT_TRUE(tmux.WaitFor(kFillOut)) << tmux.Capture();
    const std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("NOTEPULL.EXE Path..: " + exe_ + " "),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("PKUNZIP.EXE Path...: /usr/bin/unzip"),
              std::string::npos);
    EXPECT_NE(screen.find("ARJ.EXE Path.......: /usr/bin/arj"),
              std::string::npos);
    EXPECT_NE(screen.find("No Description Text: <No Description Found>"),
              std::string::npos);

    tmux.SendKeys({"Up"});
    ASSERT_TRUE(tmux.WaitFor("Test to be showed if no FILE_ID.DIZ is found"));
    tmux.SendKeys({"M-y"});
    tmux.SendKeys({"Nothing found"}, true);
    ASSERT_TRUE(tmux.WaitFor("No Description Text: Nothing found"))
        << tmux.Capture();
    tmux.SendKeys({"F10"});
    EXPECT_EQ(tmux.WaitExit(), 0) << tmux.Capture();
    EXPECT_TRUE(Shows(tmux, "Program ended."));
  }
  saved = ReadFileBytes(exe_);
  ExpectOnlySlotsChanged(saved);
  EXPECT_EQ(SlotAfter(saved, config::LoadedConfig().tag_b.str(), 15),
            "\16/usr/bin/unzip");
  EXPECT_EQ(SlotAfter(saved, config::LoadedConfig().tag_a.str(), 13),
            "\14/usr/bin/arj");
  EXPECT_EQ(SlotAfter(saved, config::LoadedConfig().tag_c.str(), 14),
            "\15Nothing found");
  EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()),
                          fs::directory_iterator()),
            1);

  // The next start uses the saved block; saving it again changes no byte.
  TmuxSession tmux({exe_, "/setup"}, 80, 25, dir_.path());
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitFor(kFillOut)) << tmux.Capture();
  EXPECT_TRUE(Shows(tmux, "No Description Text: Nothing found"));
  EXPECT_TRUE(Shows(tmux, "PKUNZIP.EXE Path...: /usr/bin/unzip"));
  EXPECT_TRUE(Shows(tmux, "ARJ.EXE Path.......: /usr/bin/arj"));
  tmux.SendKeys({"F10"});
  EXPECT_EQ(tmux.WaitExit(), 0) << tmux.Capture();
  EXPECT_EQ(ReadFileBytes(exe_), saved);
}

TEST_F(SetupEndToEndTest, KeysOnARealTerminal) {
  ASSERT_TRUE(
      testing_util::Configure(exe_, "/usr/bin/arj", "/nonexistent/unzip", "x"));
  const std::string before = ReadFileBytes(exe_);

  TmuxSession tmux({exe_, "x"}, 80, 25, dir_.path());
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitFor(kFillOut)) << tmux.Capture();
  EXPECT_TRUE(Shows(tmux, "Full path of NOTEPULL.EXE by Qazor of Vellumites"));
  // Up from the first field reaches the last.
  tmux.SendKeys({"Up"});
  ASSERT_TRUE(tmux.WaitFor("Test to be showed if no FILE_ID.DIZ is found"));
  // Alt+Y empties it; Esc in the empty field does not end the form.
  tmux.SendKeys({"M-y"});
  tmux.SendKeys({"Escape"});
  EXPECT_EQ(tmux.WaitExit(700), -1) << tmux.Capture();
  tmux.SendKeys({"abc"}, true);
  ASSERT_TRUE(tmux.WaitFor("No Description Text: abc ")) << tmux.Capture();
  // F10: PKUNZIP is missing, its field is next.
  tmux.SendKeys({"F10"});
  ASSERT_TRUE(tmux.WaitFor("Status Message.....: Program not found! "))
      << tmux.Capture();
  ASSERT_TRUE(tmux.WaitFor("Full path of PKUNZIP.EXE")) << tmux.Capture();
  // Esc: the form ends, the executable as it was.
  tmux.SendKeys({"Escape"});
  EXPECT_EQ(tmux.WaitExit(), 0) << tmux.Capture();
  EXPECT_EQ(ReadFileBytes(exe_), before);
}

TEST_F(SetupEndToEndTest, UnwritableDirectoryEndsInTheAbortReport) {
  fs::permissions(dir_.path(), fs::perms(0555));
  TmuxSession tmux({exe_, "/setup"}, 80, 25, dir_.path());
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitFor(kFillOut)) << tmux.Capture();
  tmux.SendKeys({"F10"});
  EXPECT_EQ(tmux.WaitExit(), 5) << tmux.Capture();
  // Which file could not be saved, and the way out, before the report.
  EXPECT_TRUE(Shows(tmux, "cannot save into " + exe_ + ": File access denied"))
      << tmux.Capture();
  // The owner is told which mode to change.  tmux wraps the long line
  // (and drops a blank at the end of a row): compared without blanks.
  auto squeezed = [](std::string text) {
    std::erase_if(text, [](char c) { return c == '\n' || c == ' '; });
    return text;
  };
  EXPECT_NE(squeezed(tmux.Capture())
                .find(squeezed("; its directory is read-only (a save writes "
                               "a copy beside the file and renames it over "
                               "the file): chmod u+w " +
                               dir_.path())),
            std::string::npos)
      << tmux.Capture();
  EXPECT_TRUE(Shows(tmux, "(Error Number   5 at ")) << tmux.Capture();
  EXPECT_TRUE(Shows(tmux, "Program Aborted!"));
  fs::permissions(dir_.path(), fs::perms(0755));
  EXPECT_EQ(ReadFileBytes(exe_), built_);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()),
                          fs::directory_iterator()),
            1);
}

// A read-only executable is not a file the form can write: F10 says so on
// its field and the form goes on.
TEST_F(SetupEndToEndTest, ReadOnlyExecutableIsNotFound) {
  fs::permissions(exe_, fs::perms(0555));
  TmuxSession tmux({exe_, "/setup"}, 80, 25, dir_.path());
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitFor(kFillOut)) << tmux.Capture();
  EXPECT_TRUE(Shows(tmux, "NOTEPULL.EXE Path..: NOTEPULL.EXE"))
      << tmux.Capture();
  tmux.SendKeys({"F10"});
  ASSERT_TRUE(tmux.WaitFor("Program not found! ")) << tmux.Capture();
  tmux.SendKeys({"Escape"});
  EXPECT_EQ(tmux.WaitExit(), 0) << tmux.Capture();
  EXPECT_EQ(ReadFileBytes(exe_), built_);
}

}  // namespace
