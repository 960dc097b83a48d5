// The batch's progress as a user sees it: the real notepull in tmux over
// archives whose (stand-in) archiver waits at each file for the user to
// press Enter.

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/configured_copy.h"
#include "tests/pty_run.h"
#include "tests/test_util.h"

namespace {

using testing_pty::TmuxSession;
using testing_util::DizSegment;
using testing_util::ReadFileBytes;
using testing_util::TempDir;

/// The cells `from` to `from + count - 1` of a row of ScreenCells.
std::string Cells(const std::vector<std::string>& row, std::size_t from,
                  std::size_t count) {
  std::string text;
  for (std::size_t cell = from; cell < from + count && cell < row.size();
       ++cell) {
    text += row[cell];
  }
  return text;
}

TEST(ProgressEndToEnd, TheBannerCountsTheFilesUpToTheTotal) {
  if (!testing_pty::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string exe = dir / "notepull";
  ASSERT_TRUE(testing_util::ConfiguredCopy(
      exe, "/usr/bin/arj", testing_util::ShortPathCopy(NOTEPULL_FAKE_ARCHIVER),
      "<none>"));

  const std::vector<std::string> names = {"ALPHA.ZIP", "BETA.ZIP", "GAMMA.ZIP"};
  std::filesystem::create_directories(dir / "files");
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The i-th prints i+1 numbered lines, then waits for a line of input.
    testing_util::WriteFileBytes(dir / ("files/" + names[i]),
                                 "#!fake flood " + std::to_string(i + 1) +
                                     "\nAbout " + names[i] + "\r\n");
  }

  TmuxSession tmux({exe, "files/*.ZIP"}, 80, 25, dir.path());
  ASSERT_TRUE(tmux.ok());
  std::string descript;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(tmux.WaitFor("flood line 000000" + std::to_string(i + 1)))
        << tmux.Capture();
    const std::string screen = tmux.Capture();
    std::vector<std::string> rows = testing_pty::ScreenRows(screen);
    ASSERT_GE(rows.size(), 25u);
    rows.erase(rows.begin(), rows.end() - 25);
    const auto cells = testing_pty::ScreenCells(screen);
    const std::string progress =
        "File " + std::to_string(i + 1) + " of " + std::to_string(names.size());
    // Column 20 of row 5 (from 1), inside the banner box's frame, and the
    // rest of the box as it was painted.
    EXPECT_EQ(Cells(cells[4], 15, 4), "\u258F   ") << rows[4];
    EXPECT_EQ(Cells(cells[4], 19, progress.size() + 1), progress + " ")
        << rows[4];
    EXPECT_EQ(Cells(cells[4], 19 + progress.size(), 64 - 19 - progress.size()),
              std::string(64 - 19 - progress.size(), ' '))
        << rows[4];
    EXPECT_EQ(Cells(cells[4], 64, 1), "\u2595") << rows[4];
    EXPECT_EQ(Cells(cells[0], 14, names[i].size()), names[i]) << rows[0];
    tmux.SendKeys({"Enter"});
    descript += names[i] + " " + DizSegment("About " + names[i]) + "\r\n";
  }
  ASSERT_EQ(tmux.WaitExit(), 0) << tmux.Capture();
  EXPECT_EQ(ReadFileBytes(dir / "files/DESCRIPT.ION"), descript);
  EXPECT_FALSE(testing_util::PathExists(dir / "files/ERROR.LOG"));
}

}  // namespace

namespace {

// Ctrl-C typed in the middle of a batch over two thousand real archives
// ends it as Ctrl-Break does, whether the key reaches an archiver or the
// program itself, with one archiver at a time as with eight: "^C", exit
// code 255, and the catalog whole, holding the files done before the key
// and no other.
TEST(ProgressEndToEnd, CtrlCEndsTheBatchWithTheFilesDoneSoFar) {
  if (!testing_pty::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string exe = dir / "notepull";
  ASSERT_TRUE(testing_util::ConfiguredCopy(exe, "/usr/bin/arj",
                                           "/usr/bin/unzip", "<none>"));
  std::filesystem::create_directories(dir / "files");
  constexpr int kArchives = 2000;
  std::vector<std::string> names;
  for (int i = 0; i < kArchives; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "A%04d.ZIP", i);
    names.push_back(name);
  }
  ASSERT_TRUE(testing_util::Sh(
      dir.path(), "for i in $(seq -w 0 " + std::to_string(kArchives - 1) +
                      "); do printf 'Text %s\\r\\n' $i >FILE_ID.DIZ; "
                      "zip -q files/A$i.ZIP FILE_ID.DIZ || exit 1; done"));

  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("NOTEPULL_JOBS=") + jobs);
    std::filesystem::remove(dir / "files/DESCRIPT.ION");
    std::filesystem::remove(dir / "files/ERROR.LOG");
    TmuxSession tmux({"/usr/bin/env", std::string("NOTEPULL_JOBS=") + jobs, exe,
                      "files/*.ZIP"},
                     80, 25, dir.path());
    ASSERT_TRUE(tmux.ok());
    // Once the first files are in the catalog.
    ASSERT_TRUE(testing_util::WaitForPath(dir / "files/DESCRIPT.ION"));
    tmux.SendKeys({"C-c"});
    ASSERT_EQ(tmux.WaitExit(60000), 255) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("^C"), std::string::npos) << tmux.Capture();

    const std::string catalog = ReadFileBytes(dir / "files/DESCRIPT.ION");
    std::string expected;
    std::size_t done = 0;
    while (done < names.size() && expected.size() < catalog.size()) {
      char number[24];
      std::snprintf(number, sizeof number, "%04zu", done);
      expected += names[done] + " " +
                  DizSegment(std::string("Text ") + number) + "\r\n";
      ++done;
    }
    EXPECT_EQ(catalog, expected) << "not the first files, each whole";
    EXPECT_GE(done, 1u);
    EXPECT_LT(done, names.size()) << "the batch went on to the end";
    // The key stopped an archiver (logged) or reached the program between
    // two (nothing logged).
    const std::string log = ReadFileBytes(dir / "files/ERROR.LOG");
    EXPECT_TRUE(log.empty() || log == "PKUNZIP Error in " + names[done] +
                                          ". Error:Aborted by User.\r\n")
        << log;
  }
}

}  // namespace
