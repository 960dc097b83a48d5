// Names and texts an uploader chooses, against root's batch over a 1777
// upload directory, the real program with the real zip and unzip: a name
// that is another user's file's DOS name (letter case, the code page 437
// pairs) forges no entry, and escape sequences in a FILE_ID.DIZ never
// reach the catalog.  One archiver at a time and eight leave the same
// bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "config/config.h"
#include "driver/run_program.h"
#include "gtest/gtest.h"
#include "platform/fs/race_hooks.h"
#include "tests/configured_copy.h"
#include "tests/hostile_ground.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::DizSegment;
using testing_util::Quoted;
using testing_util::ReadFileBytes;
using testing_util::Sh;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

constexpr uid_t kVictim = 12345;
constexpr uid_t kAttacker = 65534;

// U diaeresis in small and capital letters: one DOS name.
const std::string kLowerUmlaut = std::string(1, '\x81') + "BER.ZIP";
const std::string kUpperUmlaut = std::string(1, '\x9A') + "BER.ZIP";

// The victim's entries, from before the batch.
const std::string kOldCatalog =
    "REPORT.ZIP The victim's own words\r\nOLD.TXT kept\r\n";

// FILE_ID.DIZ of the attacker's ANSI.ZIP: colours, a window title, the
// keyboard bomb that makes F10 type DIR and Enter, and the 8-bit CSI beside
// a cent sign.
const std::string kAnsiDiz =
    "\x1B[1;33mAnsi\x1B[0m Tool 1.0\r\n"
    "\x1B]0;Owned terminal\x07"
    "Colours for all\r\n"
    "\x1B[0;68;\"DIR\";13pPress F10\r\n"
    "Costs 5\x9B only, \x9B"
    "31mred\x9B"
    "0m\r\n";

std::string TwinLine(const std::string& name) {
  return name +
         ": another file has the same DOS name; its entry is left as it "
         "is.\r\n";
}

// Every file of a directory, by name: its bytes.
std::map<std::string, std::string> Left(const std::string& dir) {
  std::map<std::string, std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) {
    left[e.path().filename()] = ReadFileBytes(e.path());
  }
  return left;
}

class HostileNamesTest : public testing_util::ConfiguredProgramTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "users' files need root";
    ConfiguredProgramTest::SetUp();
    fs::permissions(tools_.path(), fs::perms(0755));
    fs::permissions(dir_.path(), fs::perms(0755));
    for (const auto& [name, text] : std::map<std::string, std::string>{
             {"VICTIM.ZIP", "The victim's report\r\n"},
             {"FORGED.ZIP", "Forged by the uploader\r\n"},
             {"GAME.ZIP", "Game text\r\n"},
             {"ANSI.ZIP", kAnsiDiz}}) {
      ASSERT_TRUE(testing_util::MakeZip(stage_.path(), stage_ / name,
                                        "FILE_ID.DIZ", text));
    }
  }

  // The upload directory as the uploads left it.
  void LayOut(const std::string& up) {
    fs::create_directory(up);
    ASSERT_EQ(chmod(up.c_str(), 01777), 0);
    Place(up, "VICTIM.ZIP", "REPORT.ZIP", kVictim);
    Place(up, "FORGED.ZIP", "report.zip", kAttacker);
    Place(up, "VICTIM.ZIP", kLowerUmlaut, kVictim);
    Place(up, "FORGED.ZIP", kUpperUmlaut, kAttacker);
    Place(up, "GAME.ZIP", "GAME.ZIP", kAttacker);
    Place(up, "ANSI.ZIP", "ANSI.ZIP", kAttacker);
    WriteFileBytes(up + "/NOTES.TXT", "the victim's notes\r\n");
    Own(up + "/NOTES.TXT", kVictim);
    WriteFileBytes(up + "/DESCRIPT.ION", kOldCatalog);
  }
  void Place(const std::string& up, const std::string& staged,
             const std::string& name, uid_t uid) {
    fs::copy_file(stage_ / staged, up + "/" + name);
    Own(up + "/" + name, uid);
  }
  void Own(const std::string& path, uid_t uid) {
    ASSERT_EQ(chown(path.c_str(), uid, uid), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  }

  void TearDown() override { race_hooks::CurrentHook() = nullptr; }

  TempDir stage_;
};

TEST_F(HostileNamesTest, TwinsKeepTheirEntryAndEscapesAreGone) {
  const std::string one = dir_ / "one";
  const std::string eight = dir_ / "eight";
  LayOut(one);
  ASSERT_TRUE(Sh(dir_.path(), "cp -a one eight"));
  const std::string kCounts =
      "2 described, 1 given the default text, 0 failed, 4 passed by (4 with "
      "the same DOS name as another).\nProgram ended.\n";
  EXPECT_EQ(RunProgram(Quoted("*.*"), one, "NOTEPULL_JOBS=1 "), 0) << output_;
  EXPECT_EQ(output_, kCounts);
  EXPECT_EQ(RunProgram(Quoted("*.*"), eight, "NOTEPULL_JOBS=8 "), 0) << output_;
  EXPECT_EQ(output_, kCounts);
  EXPECT_EQ(Left(eight), Left(one));

  // The victim's entry byte for byte, no entry for the other pair; the
  // other files described, the escape sequences gone and the rest of
  // their text there.
  EXPECT_EQ(ReadFileBytes(one + "/DESCRIPT.ION"),
            kOldCatalog + "ANSI.ZIP " + DizSegment("Ansi Tool 1.0") +
                DizSegment("Colours for all") + DizSegment("Press F10") +
                DizSegment("Costs 5\x9B only, red") + "\r\n" + "GAME.ZIP " +
                DizSegment("Game text") + "\r\n" + "NOTES.TXT <none>\r\n");
  // One line for each twin, in the search's order.
  const std::string kTwinLines =
      TwinLine("REPORT.ZIP") + TwinLine("report.zip") + TwinLine(kLowerUmlaut) +
      TwinLine(kUpperUmlaut);
  EXPECT_EQ(ReadFileBytes(one + "/ERROR.LOG"), kTwinLines);

  // /NEW passes the described files by and says the same of the twins.
  const std::string catalog = ReadFileBytes(one + "/DESCRIPT.ION");
  for (const char* jobs : testing_util::kJobs) {
    SCOPED_TRACE(jobs);
    EXPECT_EQ(RunProgram("/NEW " + Quoted("*.*"), one, jobs), 0) << output_;
    EXPECT_EQ(ReadFileBytes(one + "/DESCRIPT.ION"), catalog);
  }
  EXPECT_EQ(ReadFileBytes(one + "/ERROR.LOG"),
            kTwinLines + kTwinLines + kTwinLines);
}

// The attacker's twin gone, the victim's file alone is described as
// always: with its own text, never the attacker's.
TEST_F(HostileNamesTest, AFileWhoseTwinHasGoneIsDescribedByItsOwnText) {
  const std::string up = dir_ / "up";
  LayOut(up);
  fs::remove(up + "/report.zip");
  EXPECT_EQ(RunProgram(Quoted("*.ZIP"), up, "NOTEPULL_JOBS=8 "), 0) << output_;
  const std::string catalog = ReadFileBytes(up + "/DESCRIPT.ION");
  EXPECT_NE(catalog.find("REPORT.ZIP The\xFFvictim's\xFFreport"),
            std::string::npos)
      << catalog;
  EXPECT_EQ(catalog.find("Forged"), std::string::npos) << catalog;
  EXPECT_EQ(ReadFileBytes(up + "/ERROR.LOG"),
            TwinLine(kLowerUmlaut) + TwinLine(kUpperUmlaut));
}

// The uploader's twin comes and goes while the batch runs, at every
// archiver's start, in process: one archiver at a time, report.zip has
// gone when REPORT.ZIP is looked at and is back when it is looked at
// itself, so the victim's file gets its own text and the uploader's name
// its line in the log.  With archivers ahead the moments move (with eight,
// the starts run on threads of their own), and whatever the search saw, the
// entry is the victim's words or the victim's text, never the uploader's, and
// no line is logged twice.
TEST_F(HostileNamesTest, ATwinComingAndGoingForgesNothing) {
  config::Settings settings = config::LoadedSettings();
  settings.pkunzip.Assign("/usr/bin/unzip");
  settings.arj.Assign("/usr/bin/arj");
  const char* set = std::getenv("NOTEPULL_JOBS");
  const std::string saved = set != nullptr ? set : "";
  const std::string kVictims =
      "REPORT.ZIP " + DizSegment("The victim's report") + "\r\n";
  for (const char* jobs : {"1", "3", "8"}) {
    SCOPED_TRACE(std::string("NOTEPULL_JOBS=") + jobs);
    setenv("NOTEPULL_JOBS", jobs, 1);
    const std::string up = dir_ / (std::string("up") + jobs);
    fs::create_directory(up);
    ASSERT_EQ(chmod(up.c_str(), 01777), 0);
    Place(up, "GAME.ZIP", "A.ZIP", kAttacker);
    Place(up, "VICTIM.ZIP", "REPORT.ZIP", kVictim);
    Place(up, "FORGED.ZIP", "report.zip", kAttacker);
    WriteFileBytes(up + "/DESCRIPT.ION", kOldCatalog);
    // The hook runs on the threads that start archivers ahead too.
    std::mutex toggling;
    race_hooks::CurrentHook() = [&](race_hooks::Point at) {
      if (at != race_hooks::Point::kArchiverStarting) return;
      std::lock_guard<std::mutex> hold(toggling);
      const std::string here = up + "/report.zip";
      const std::string away = up + "/.away";
      if (fs::exists(here)) {
        fs::rename(here, away);
      } else {
        fs::rename(away, here);
      }
    };
    driver::ProgramResult r = driver::RunProgram(
        {.args = {"*.*"}, .working_dir = up, .settings = settings});
    race_hooks::CurrentHook() = nullptr;
    EXPECT_EQ(r.exit_code, 0);
    const std::string catalog = ReadFileBytes(up + "/DESCRIPT.ION");
    const std::string log = ReadFileBytes(up + "/ERROR.LOG");
    EXPECT_EQ(catalog.find("Forged"), std::string::npos) << catalog;
    EXPECT_NE(catalog.find("A.ZIP Game"), std::string::npos) << catalog;
    if (std::string(jobs) == "1") {
      EXPECT_NE(catalog.find(kVictims), std::string::npos) << catalog;
      EXPECT_EQ(log, TwinLine("report.zip"));
      continue;
    }
    if (std::string(jobs) == "3") {
      // Started ahead by the batch itself: report.zip came back at
      // REPORT.ZIP's start, and the look again at the end of A.ZIP's turn
      // finds it.
      EXPECT_TRUE(catalog.starts_with(kOldCatalog)) << catalog;
      EXPECT_EQ(log, TwinLine("REPORT.ZIP") + TwinLine("report.zip"));
      continue;
    }
    EXPECT_TRUE(catalog.starts_with("REPORT.ZIP The victim's own words\r\n") ||
                catalog.find(kVictims) != std::string::npos)
        << catalog;
    EXPECT_TRUE(log == "" || log == TwinLine("report.zip") ||
                log == TwinLine("REPORT.ZIP") + TwinLine("report.zip"))
        << log;
  }
  if (set != nullptr) {
    setenv("NOTEPULL_JOBS", saved.c_str(), 1);
  } else {
    unsetenv("NOTEPULL_JOBS");
  }
}

}  // namespace
