#include "driver/progress.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "driver/run_program.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/core/session_state.h"
#include "platform/tty/bios.h"
#include "tests/test_util.h"

namespace {

using testing::ElementsAre;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

/// The text of a row of B800h from a 0-based column, `length` cells.
std::string RowText(int col, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += static_cast<char>(bios::CellAt(col + i, row).ch);
  }
  return text;
}

TEST(ShowProgress, WritesInTheBannerTextsPlaceAndAttribute) {
  session_state::host::StartFresh();
  driver::ShowProgress(1234, 10000);
  // Column 20, row 5 counted from 1: the banner box's middle row.
  EXPECT_EQ(RowText(19, 4, 18), "File 1234 of 10000");
  for (int col = 19; col < 19 + 18; ++col) {
    EXPECT_EQ(bios::CellAt(col, 4).attr, 0x3E) << col;
  }
  EXPECT_EQ(bios::CellAt(18, 4).attr, 7);
  EXPECT_EQ(bios::CellAt(37, 4).attr, 7);
  // The next file's text covers this one.
  driver::ShowProgress(9999, 10000);
  EXPECT_EQ(RowText(19, 4, 18), "File 9999 of 10000");
}

// Over a tree the directory's place comes first; without one, the file's
// alone, as before.
TEST(ShowProgress, ShowsTheDirectoryOverATree) {
  session_state::host::StartFresh();
  driver::SetDirectoryProgress(2, 5);
  driver::ShowProgress(8, 9);
  EXPECT_EQ(RowText(19, 4, 23), "Dir 2 of 5  File 8 of 9");
  EXPECT_EQ(bios::CellAt(19 + 22, 4).attr, 0x3E);
  driver::SetDirectoryProgress(0, 0);
  session_state::host::StartFresh();
  driver::ShowProgress(8, 9);
  EXPECT_EQ(RowText(19, 4, 12), "File 8 of 9 ");
}

// A batch in this process: what the banner and the current-file line say
// at each file.
class ProgressBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(tools_ / "ARCHIVER", "#!/bin/sh\nexit 11\n");
    chmod((tools_ / "ARCHIVER").c_str(), 0755);
    settings_.pkunzip.Assign(tools_ / "ARCHIVER");
    settings_.arj.Assign(tools_ / "ARCHIVER");
  }

  driver::ProgramResult RunOverTxt() {
    return driver::RunProgram({.args = {"*.TXT"},
                               .working_dir = dir_.path(),
                               .settings = settings_,
                               .on_progress = [this](std::size_t, std::size_t) {
                                 seen_.push_back(RowText(14, 0, 12) + "|" +
                                                 RowText(19, 4, 11));
                               }});
  }

  config::Settings settings_ = config::LoadedSettings();
  TempDir tools_;
  TempDir dir_;
  std::vector<std::string> seen_;
};

TEST_F(ProgressBatchTest, EachFileShowsItsPlaceAndTheLastReadsTheTotal) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    WriteFileBytes(dir_ / name, "");
  }
  driver::ProgramResult r = RunOverTxt();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(
      seen_, ElementsAre("A.TXT       |File 1 of 3", "B.TXT       |File 2 of 3",
                         "C.TXT       |File 3 of 3"));
}

// A hidden file that matches is passed over, and counts as passed; a
// subdirectory is no file of the batch at all.
TEST_F(ProgressBatchTest, FilesTheSearchPassesOverCountAsPassed) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    WriteFileBytes(dir_ / name, "");
  }
  setxattr((dir_ / "B.TXT").c_str(), "user.DOSATTRIB", "0x2", 3, 0);
  std::filesystem::create_directories(dir_ / "Z.TXT");
  driver::ProgramResult r = RunOverTxt();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(seen_, ElementsAre("A.TXT       |File 1 of 3",
                                 "C.TXT       |File 3 of 3"));
}

}  // namespace
