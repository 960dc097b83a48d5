// The whole program under faults: a full disk while it appends an entry,
// rewrites the catalog or writes ERROR.LOG; read-only files and
// directories; SIGKILL and SIGTERM at random moments of a real batch; and
// archivers that hang until Ctrl-C, flood their window or die by a signal.
// After each, DESCRIPT.ION is a whole catalog: every line that was there,
// once, and each entry whole or absent.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "driver/run_program.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/session.h"
#include "tests/configured_copy.h"
#include "tests/pty_run.h"
#include "tests/test_util.h"

namespace {

// True when an extraction directory (notepull-extract-...) is left in
// `dir`.
bool ScratchDirLeft(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("notepull-extract")) {
      return true;
    }
  }
  return false;
}

using testing::MatchesRegex;
using testing_util::DizSegment;
using testing_util::PathExists;
using testing_util::ReadFileBytes;
using testing_util::StoredZip;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

// The stand-in archiver, at a path that fits the archiver slots.
std::string Fake() {
  return testing_util::ShortPathCopy(NOTEPULL_FAKE_ARCHIVER);
}
const std::string kNoDesc = "<none>";
const char kAbortPattern[] =
    "Error: %s \\(Error Number %s at [0-9A-F]{4}:[0-9A-F]{4}\\)";

// The end of a program's terminal output, for messages.
std::string Tail(const std::string& text) {
  return text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
}

std::string DefaultEntry(const std::string& name) {
  return name + " " + kNoDesc + "\r\n";
}

// Catalog lines of files that are not in the directory, `size` bytes in
// all (at least 60).
std::string OtherLines(std::size_t size) {
  std::string lines;
  for (int i = 0; size - lines.size() > 80; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "KEEP%04d.TXT a line to keep\r\n", i);
    lines += line;
  }
  // A last line that makes the size exact.
  return lines + "PAD " + std::string(size - lines.size() - 6, 'k') + "\r\n";
}

std::string AbortLine(const std::string& text, const std::string& number) {
  char pattern[256];
  std::snprintf(pattern, sizeof pattern, kAbortPattern, text.c_str(),
                number.c_str());
  return pattern;
}

void ExpectAbortReport(const std::vector<std::string>& lines,
                       const std::string& text, const std::string& number) {
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_THAT(lines[0], MatchesRegex(AbortLine(text, number)));
  EXPECT_EQ(lines[1], "Program Aborted!");
}

// The whole program in this process, with the stand-in archiver for ZIP
// and ARJ and "<none>" as the default text.
class InProcessFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseArchivers(Fake(), Fake());
    settings_.no_desc_text.Assign(kNoDesc);
  }

  void UseArchivers(const std::string& pkunzip, const std::string& arj) {
    testing_util::AssignArchivers(settings_, pkunzip, arj);
  }
  driver::ProgramResult Run(const std::string& file_spec) {
    return driver::RunProgram({.args = {file_spec},
                               .working_dir = dir_.path(),
                               .keys = std::vector<key_codes::Key>{},
                               .settings = settings_});
  }
  std::string File(const std::string& name) const {
    return ReadFileBytes(dir_ / name);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(dir_ / name, bytes);
  }

  config::Settings settings_ = config::LoadedSettings();
  TempDir dir_;
};

// --- A full disk -------------------------------------------------------------

// The test directory is a small tmpfs of its own, filled up before the run.
class FullDiskTest : public InProcessFaultTest {
 protected:
  void SetUp() override {
    InProcessFaultTest::SetUp();
    tmpfs_.emplace(dir_.path(), 256 * 1024);
    if (!tmpfs_->ok()) GTEST_SKIP() << tmpfs_->error();
  }
  void TearDown() override {
    tmpfs_.reset();
    InProcessFaultTest::TearDown();
  }
  // Runs the batch over `file_spec` on the full disk (`spare` bytes left),
  // expecting the abort report of run-time error 101 and the catalog as it was;
  // then, with the disk emptied, once more.
  void RunOnFullDisk(const std::string& file_spec, std::size_t spare,
                     const std::function<void()>& after_failure = {}) {
    const std::string catalog = File("DESCRIPT.ION");
    tmpfs_->Fill("FILL", spare);
    driver::ProgramResult r = Run(file_spec);
    EXPECT_EQ(r.exit_code, 101);
    ExpectAbortReport(r.console_lines, "Disk Write Error", "101");
    EXPECT_EQ(File("DESCRIPT.ION"), catalog) << "the catalog as it was";
    // The failed run's own files went with it, the run-time error's way
    // out included.
    EXPECT_FALSE(PathExists(dir_ / "DESCRIPT.@#!"));
    EXPECT_FALSE(ScratchDirLeft(dir_.path()));
    if (after_failure) after_failure();
    std::filesystem::remove(dir_ / "FILL");
    r = Run(file_spec);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(testing_util::WithoutCountsLine(
                  testing_util::JoinedLines(r.console_lines)),
              "Program ended.\n");
    EXPECT_FALSE(PathExists(dir_ / "DESCRIPT.@#!"));
  }

  std::optional<testing_util::ScopedTmpfs> tmpfs_;
};

// The catalog ends a few bytes before the end of its last page, so the
// entry's first bytes still fit and the rest does not.
TEST_F(FullDiskTest, DefaultEntryIsWholeOrAbsent) {
  const std::string others = OtherLines(2 * 4096 - 6);
  Write("DESCRIPT.ION", others);
  Write("NEW.TXT", "text\r\n");
  RunOnFullDisk("*.TXT", 0);
  EXPECT_EQ(File("DESCRIPT.ION"), others + DefaultEntry("NEW.TXT"));
}

TEST_F(FullDiskTest, DizEntryIsWholeOrAbsent) {
  const std::string others = OtherLines(4096 - 30);
  Write("DESCRIPT.ION", others);
  Write("GAME.ZIP", "Game text\r\nsecond line\r\n");
  RunOnFullDisk("*.ZIP", 0);
  EXPECT_EQ(File("DESCRIPT.ION"), others + "GAME.ZIP " +
                                      DizSegment("Game text") +
                                      DizSegment("second line") + "\r\n");
  EXPECT_FALSE(ScratchDirLeft(dir_.path()));
}

TEST_F(FullDiskTest, RewriteKeepsTheOldCatalog) {
  const std::string others = OtherLines(40000);
  Write("DESCRIPT.ION", "NEW.TXT old entry\r\n" + others);
  Write("NEW.TXT", "text\r\n");
  RunOnFullDisk("*.TXT", 8192);
  EXPECT_EQ(File("DESCRIPT.ION"), others + DefaultEntry("NEW.TXT"));
}

TEST_F(FullDiskTest, ErrorLogLineIsWholeOrAbsent) {
  const std::string kLog = OtherLines(4096 - 5);
  const std::string kLine =
      "PKUNZIP Error in BAD.ZIP. Error:Error in ZIP File.\r\n";
  Write("ERROR.LOG", kLog);
  Write("DESCRIPT.ION", "BAD.ZIP kept\r\n");
  Write("BAD.ZIP", "#!fake exit 3\n");
  RunOnFullDisk("*.ZIP", 0, [&] {
    std::string log = File("ERROR.LOG");
    EXPECT_TRUE(log == kLog || log == kLog + kLine)
        << "a line cut short: "
        << log.substr(std::min(log.size(), kLog.size()));
  });
  EXPECT_EQ(File("DESCRIPT.ION"), "BAD.ZIP kept\r\n");
  std::string log = File("ERROR.LOG");
  EXPECT_EQ(log.substr(0, kLog.size()), kLog);
  EXPECT_TRUE(log == kLog + kLine || log == kLog + kLine + kLine)
      << log.substr(std::min(log.size(), kLog.size()));
}

// What the archivers ahead extracted leaves the disk before it is needed:
// a file that finds the disk full with others beside it runs again alone
// with the space one at a time has, and the catalog's commits have it too.
// Four descriptions of 45 KB on a disk of 256 KB: one at a time, all fit.
TEST_F(FullDiskTest, ArchiversAheadLeaveTheSpaceOneAtATimeHas) {
  std::string text;
  while (text.size() < 45 * 1024)
    text += "A description line of some length\r\n";
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"})
    Write(name, text);
  const char* set = std::getenv("NOTEPULL_JOBS");
  const std::optional<std::string> saved =
      set ? std::optional<std::string>(set) : std::nullopt;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("NOTEPULL_JOBS=") + jobs);
    std::filesystem::remove(dir_ / "DESCRIPT.ION");
    setenv("NOTEPULL_JOBS", jobs, 1);
    driver::ProgramResult r = Run("*.ZIP");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console_lines,
              (std::vector<std::string>{
                  "4 described, 0 given the default text, 0 failed, 0 passed "
                  "by.",
                  "Program ended."}));
    EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG"));
    std::vector<std::string> described;
    std::istringstream lines(File("DESCRIPT.ION"));
    for (std::string line; std::getline(lines, line);) {
      described.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(described,
              (std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"}));
  }
  if (saved) {
    setenv("NOTEPULL_JOBS", saved->c_str(), 1);
  } else {
    unsetenv("NOTEPULL_JOBS");
  }
}

// A catalog of a few bytes that stands for a gigabyte of holes (a sparse
// file planted in an upload directory) is refused, not written out whole.
TEST_F(InProcessFaultTest, SparseCatalogIsRefusedNotWrittenOut) {
  Write("DESCRIPT.ION", "NEW.TXT old entry\r\n");
  std::filesystem::resize_file(dir_ / "DESCRIPT.ION", 1ull << 30);
  Write("NEW.TXT", "text\r\n");
  driver::ProgramResult r = Run("*.TXT");
  EXPECT_EQ(r.exit_code, 5);
  ExpectAbortReport(r.console_lines, "File access denied", "  5");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "DESCRIPT.ION"), 1ull << 30);
  EXPECT_FALSE(PathExists(dir_ / "DESCRIPT.@#!"));
}

// --- Read-only files ---------------------------------------------------------

// The platform keeps the owner write bit for root as well: such a file is
// read-only.
TEST_F(InProcessFaultTest, ReadOnlyFilesEndTheBatchWithAccessDenied) {
  const std::string kOld = "A.TXT a\r\n";
  const std::string kDizZip = StoredZip(
      {{.name = "FILE_ID.DIZ", .bytes = "Read only\r\n", .dos_attributes = 1}});
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> read_only;
    std::string pkunzip;
    std::string file_spec;
    std::map<std::string, std::string> after;  // files and their bytes
  };
  const Case cases[] = {
      {"DESCRIPT.ION",
       {{"DESCRIPT.ION", kOld}, {"NEW.TXT", "x"}},
       {"DESCRIPT.ION"},
       Fake(),
       "*.TXT",
       {{"DESCRIPT.ION", kOld}}},
      {"ERROR.LOG",
       {{"ERROR.LOG", "earlier\r\n"},
        {"DESCRIPT.ION", "BAD.ZIP kept\r\n"},
        {"BAD.ZIP", "#!fake exit 3\n"}},
       {"ERROR.LOG"},
       Fake(),
       "*.ZIP",
       {{"ERROR.LOG", "earlier\r\n"}, {"DESCRIPT.ION", "BAD.ZIP kept\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::permissions(entry.path(),
                                   std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
      std::filesystem::remove(entry.path());
    }
    for (const auto& [name, bytes] : c.files) Write(name, bytes);
    for (const std::string& name : c.read_only) {
      std::filesystem::permissions(dir_ / name,
                                   std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::remove);
    }
    UseArchivers(c.pkunzip, Fake());
    driver::ProgramResult r = Run(c.file_spec);
    EXPECT_EQ(r.exit_code, 5);
    ExpectAbortReport(r.console_lines, "File access denied", "  5");
    for (const auto& [name, bytes] : c.after) {
      EXPECT_EQ(File(name), bytes) << name;
    }
    EXPECT_FALSE(PathExists(dir_ / "DESCRIPT.@#!"));
  }
}

// A configured copy of the real program, run as a user would.
class RealProgramTest : public testing_util::ConfiguredProgramTest {};

// Root writes into any directory; without the capability to override file
// permissions, it meets a read-only directory as every other user does.
TEST_F(RealProgramTest, ReadOnlyDirectory) {
  std::string prefix;
  if (geteuid() == 0) {
    if (std::system("setpriv --bounding-set=-dac_override,-dac_read_search "
                    "--inh-caps=-all true 2>/dev/null") != 0) {
      GTEST_SKIP() << "cannot drop the permission override of root";
    }
    prefix =
        "setpriv --bounding-set=-dac_override,-dac_read_search "
        "--inh-caps=-all ";
  }
  const std::string kGameZip =
      StoredZip({{.name = "FILE_ID.DIZ", .bytes = "Game\r\n"}});
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string file_spec;
    int exit_code;
    std::string out;  // a regular expression
    std::string catalog;
  };
  const Case cases[] = {
      // unzip cannot extract, and the failure cannot be logged.
      {"archive",
       {{"GAME.ZIP", kGameZip}},
       "*.ZIP",
       5,
       AbortLine("File access denied", "  5") + "\nProgram Aborted!\n",
       ""},
      // The catalog itself is writable, but no file can be made beside it.
      {"earlier entry",
       {{"DESCRIPT.ION", "OLD.TXT old\r\n"}, {"OLD.TXT", "x"}},
       "*.TXT",
       5,
       "Error creating temporary file\\. Program terminated\\.\n"
       "Program ended\\.\n",
       "OLD.TXT old\r\n"},
      {"new entry",
       {{"DESCRIPT.ION", "OLD.TXT old\r\n"}, {"NEW.TXT", "x"}},
       "*.TXT",
       0,
       "0 described, 1 given the default text, 0 failed, 0 passed by\\.\n"
       "Program ended\\.\n",
       "OLD.TXT old\r\n" + DefaultEntry("NEW.TXT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) WriteFileBytes(dir / name, bytes);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    std::string command = "cd '" + dir.path() + "' && " + prefix + "'" + exe_ +
                          "' '" + c.file_spec + "' </dev/null >'" +
                          (tools_ / "out") + "' 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    EXPECT_THAT(ReadFileBytes(tools_ / "out"), MatchesRegex(c.out));
    EXPECT_EQ(ReadFileBytes(dir / "DESCRIPT.ION"), c.catalog);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names.size(), c.files.size()) << "nothing made in it";
  }
}

// --- Killed at random moments ------------------------------------------------

// A batch over 1,000 real ZIP archives with real unzip, beside catalog
// lines of files that are not there.
class KilledBatchTest : public RealProgramTest {
 protected:
  static constexpr int kArchives = 1000;

  void SetUp() override {
    RealProgramTest::SetUp();
    for (int i = 0; i < 40; ++i) {
      others_.push_back("GONE" + std::to_string(i) + ".ZIP kept line " +
                        std::to_string(i) + "\r\n");
    }
    std::string catalog;
    for (const std::string& line : others_) catalog += line;
    Write("DESCRIPT.ION", catalog);
    for (int i = 0; i < kArchives; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "A%04d.ZIP", i);
      std::string text = "Archive " + std::to_string(i);
      Write(name, StoredZip({{.name = "FILE_ID.DIZ",
                              .bytes = text + "\r\nsecond line\r\n"}}));
      entries_[name] = std::string(name) + " " + DizSegment(text) +
                       DizSegment("second line") + "\r\n";
    }
  }

  // DESCRIPT.ION is whole: every other line once and in order, each
  // archive's entry whole or absent, nothing else.  The number of
  // entries.
  std::size_t ExpectWholeCatalog() {
    std::string catalog = File("DESCRIPT.ION");
    EXPECT_TRUE(catalog.ends_with("\r\n"))
        << "cut: "
        << catalog.substr(catalog.size() -
                          std::min<std::size_t>(catalog.size(), 80));
    std::size_t next_other = 0;
    std::set<std::string> seen;
    for (std::size_t at = 0; at < catalog.size();) {
      std::size_t end = catalog.find("\r\n", at);
      end = end == std::string::npos ? catalog.size() : end + 2;
      std::string line = catalog.substr(at, end - at);
      at = end;
      if (next_other < others_.size() && line == others_[next_other]) {
        ++next_other;
        continue;
      }
      std::string name = line.substr(0, line.find(' '));
      auto entry = entries_.find(name);
      EXPECT_TRUE(entry != entries_.end() && entry->second == line)
          << "not a whole line: " << line.substr(0, 60);
      EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    }
    EXPECT_EQ(next_other, others_.size()) << "a line is lost";
    EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG")) << File("ERROR.LOG");
    return seen.size();
  }

  // A run to the end completes the catalog.
  void ExpectCompletingRun() {
    testing_pty::ProgramOnPty run(exe_, {"*.ZIP"}, dir_.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.Wait(120000));
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(ExpectWholeCatalog(), entries_.size());
    EXPECT_FALSE(PathExists(dir_ / "DESCRIPT.@#!"));
    EXPECT_FALSE(PathExists(dir_ / "FILE_ID.DIZ"));
  }

  std::vector<std::string> others_;
  std::map<std::string, std::string> entries_;
};

TEST_F(KilledBatchTest, SigkillAtRandomMomentsLeavesAWholeCatalog) {
  testing_util::OrphanCollector orphans;
  std::mt19937 random(20240622);
  std::uniform_int_distribution<int> moment_ms(0, 2500);
  for (int round = 0; round < 15; ++round) {
    int moment = moment_ms(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", SIGKILL after " +
                 std::to_string(moment) + " ms");
    {
      testing_pty::ProgramOnPty run(exe_, {"*.ZIP"}, dir_.path());
      ASSERT_TRUE(run.started());
      run.Wait(moment);  // lets it work that long
      run.Signal(SIGKILL);
      ASSERT_TRUE(run.Wait(10000));
    }
    orphans.CollectAll();
    // An append the kill cut short is mended as the next batch starts,
    // before it does anything else: one on a name no file has.
    ASSERT_TRUE(testing_util::Sh(
        dir_.path(),
        testing_util::Quoted(exe_) + " NONE.XYZ </dev/null >/dev/null 2>&1"));
    ExpectWholeCatalog();
    if (HasFailure()) return;
  }
  ExpectCompletingRun();
}

// SIGTERM acts as Ctrl-Break: the program ends with exit code 255 and
// its report, and gives the terminal back.
TEST_F(KilledBatchTest, SigtermAtRandomMomentsEndsAsCtrlBreakDoes) {
  testing_util::OrphanCollector orphans;
  std::mt19937 random(20240623);
  std::uniform_int_distribution<int> moment_ms(0, 2500);
  for (int round = 0; round < 3; ++round) {
    int moment = moment_ms(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", SIGTERM after " +
                 std::to_string(moment) + " ms");
    testing_pty::ProgramOnPty run(exe_, {"*.ZIP"}, dir_.path());
    ASSERT_TRUE(run.started());
    run.Wait(moment);  // lets it work that long
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Wait(120000));
    orphans.CollectAll();
    std::string text = testing_pty::PlainText(run.output());
    if (run.exit_code() == 255) {
      EXPECT_NE(text.find("^C"), std::string::npos) << Tail(text);
    } else {
      EXPECT_EQ(run.exit_code(), 0) << "ended before the signal, or by it";
    }
    EXPECT_NE(text.find("Program ended."), std::string::npos) << Tail(text);
    EXPECT_NE(run.final_lflag() & ICANON, 0u);
    EXPECT_NE(run.final_lflag() & ECHO, 0u);
    ExpectWholeCatalog();
  }
  ExpectCompletingRun();
}

// The stand-in archiver notes its start in a file, then works a second:
// SIGTERM comes while the first archive is in work, and no further
// archiver is started.
TEST_F(RealProgramTest, SigtermEndsTheBatchBeforeTheNextArchive) {
  Configure(Fake());
  // An ordinary user's directory: root's archivers run as its owner, who
  // may make the marks in it.
  ASSERT_EQ(chown(dir_.path().c_str(), 12345, 12345), 0);
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    Write(std::string(name) + ".ZIP", std::string("#!fake mark ") + name +
                                          ".MRK 1000\nText " + name + "\r\n");
  }
  testing_pty::ProgramOnPty run(exe_, {"*.ZIP"}, dir_.path());
  ASSERT_TRUE(run.started());
  auto marks = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      if (e.path().extension() == ".MRK") {
        found.push_back(e.path().stem().string());
      }
    }
    return found;
  };
  // A's archiver is the one shown; those of the files after it may already
  // run ahead of their turn.
  for (int i = 0; i < 2000 && !PathExists(dir_ / "A.MRK"); ++i) run.Wait(5);
  ASSERT_TRUE(PathExists(dir_ / "A.MRK"));
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.Wait(60000));
  EXPECT_EQ(run.exit_code(), 255);
  std::string text = testing_pty::PlainText(run.output());
  EXPECT_NE(text.find("^C"), std::string::npos) << Tail(text);
  EXPECT_NE(text.find("Program ended."), std::string::npos) << Tail(text);
  // The archive in work has its entry or none; no other has one, and no
  // archiver started ahead is left running.
  std::string catalog = File("DESCRIPT.ION");
  const std::string kEntry = "A.ZIP " + DizSegment("Text A") + "\r\n";
  EXPECT_TRUE(catalog.empty() || catalog == kEntry) << catalog;
  const std::vector<std::string> started = marks();
  testing_util::SleepMicroseconds(1200000);  // past each archiver's sleep
  EXPECT_EQ(File("DESCRIPT.ION"), catalog);
  EXPECT_EQ(marks(), started);
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("notepull-extract"))
        << e.path();
  }
}

// --- Archivers that hang, flood or die ---------------------------------------

// SIGTERM while an archiver hangs (a FIFO it waits on, a prompt): the
// archiver ends with the batch, at once, and nothing of its run is left.
TEST_F(RealProgramTest, SigtermEndsAHangingArchiverAndTheBatch) {
  Configure(Fake());
  // An ordinary user's directory, as above.
  ASSERT_EQ(chown(dir_.path().c_str(), 12345, 12345), 0);
  // The archiver marks that it has started, then waits ten minutes.
  Write("A.ZIP", "#!fake mark A.MRK 600000\nNever used\r\n");
  Write("DESCRIPT.ION", "A.ZIP kept\r\n");
  const std::string out = tools_ / "out.txt";
  auto batch =
      testing_util::StartWithoutTerminal({exe_, "*.ZIP"}, dir_.path(), out);
  ASSERT_TRUE(testing_util::WaitForPath(dir_ / "A.MRK"));
  batch->Signal(SIGTERM);
  EXPECT_EQ(batch->Wait(), 255);
  EXPECT_EQ(ReadFileBytes(out), "^C\nProgram ended.\n");
  EXPECT_EQ(File("DESCRIPT.ION"), "A.ZIP kept\r\n");
  EXPECT_FALSE(ScratchDirLeft(dir_.path()));
  EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG"));
  // No process is left working in the directory (the archiver's working
  // directory was below it).
  for (const auto& proc : std::filesystem::directory_iterator("/proc")) {
    std::error_code ignored;
    std::string cwd =
        std::filesystem::read_symlink(proc.path() / "cwd", ignored);
    EXPECT_FALSE(cwd.starts_with(dir_.path()))
        << proc.path() << " outlived the batch in " << cwd;
  }
}

TEST_F(RealProgramTest, ArchiverThatHangsUntilCtrlCEndsWithTheBatch) {
  Configure(Fake());
  Write("A.ZIP", "First\r\n");
  Write("B.ZIP", "#!fake hang\nNever used\r\n");
  Write("C.ZIP", "Third\r\n");
  Write("DESCRIPT.ION", "B.ZIP kept\r\n");
  testing_pty::PtyRun pty;
  pty.program = exe_;
  pty.args = {"*.ZIP"};
  pty.working_dir = dir_.path();
  pty.steps = {{"hanging", 200, "\x03"}};
  pty.timeout_ms = 30000;
  testing_pty::PtyResult r = testing_pty::RunOnPty(pty);
  ASSERT_EQ(r.error, "");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.steps_done, 1u);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.final_lflag & ICANON, 0u);
  EXPECT_NE(r.final_lflag & ECHO, 0u);
  const std::string text = testing_pty::PlainText(r.output);
  EXPECT_NE(text.find("^C"), std::string::npos);
  EXPECT_NE(text.find("Program ended."), std::string::npos);
  EXPECT_EQ(File("ERROR.LOG"),
            "PKUNZIP Error in B.ZIP. Error:Aborted by User.\r\n");
  // A was done before B, committed on the way out; C never started.
  EXPECT_EQ(File("DESCRIPT.ION"),
            "B.ZIP kept\r\nA.ZIP " + DizSegment("First") + "\r\n");
}

TEST_F(RealProgramTest, MegabytesOfArchiverOutputScrollThroughTheWindow) {
  if (!testing_pty::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  Configure(Fake());
  // 200,000 lines of 19 bytes, then a wait for a key.
  Write("A.ZIP", "#!fake flood 200000\nFlood text\r\n");
  Write("B.ZIP", "Quiet text\r\n");
  testing_pty::TmuxSession tmux({exe_, "*.ZIP"}, 80, 25, dir_.path());
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitFor("flood end", 120000));
  std::string screen = tmux.Capture();
  tmux.SendKeys({"Enter"});
  EXPECT_EQ(tmux.WaitExit(60000), 0);

  std::vector<std::string> rows;
  for (std::size_t at = 0; at < screen.size();) {
    std::size_t end = std::min(screen.find('\n', at), screen.size());
    rows.push_back(screen.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(rows.size(), 25u) << screen;
  rows.erase(rows.begin(), rows.end() - 25);
  // The window (rows 10 to 22) holds the last lines, the cursor's row
  // empty below them.
  for (int i = 0; i < 11; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "flood line %07d", 199990 + i);
    EXPECT_NE(rows[9 + i].find(want), std::string::npos) << rows[9 + i];
  }
  EXPECT_NE(rows[20].find("flood end"), std::string::npos) << rows[20];
  EXPECT_EQ(rows[21].find("flood"), std::string::npos) << rows[21];
  for (int r = 0; r < 25; ++r) {
    if (r < 9 || r > 21) {
      EXPECT_EQ(rows[r].find("flood"), std::string::npos)
          << r << ": " << rows[r];
    }
  }
  const std::string a = "A.ZIP " + DizSegment("Flood text") + "\r\n";
  const std::string b = "B.ZIP " + DizSegment("Quiet text") + "\r\n";
  std::string catalog = File("DESCRIPT.ION");
  EXPECT_TRUE(catalog == a + b || catalog == b + a) << catalog;
  EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG"));
}

// Each archiver extracts FILE_ID.DIZ and then dies: never a success, and
// its FILE_ID.DIZ never becomes a description.
TEST_F(InProcessFaultTest, ArchiverKilledByASignalIsLoggedWithItsLowByte) {
  const std::vector<std::pair<std::string, int>> kDeaths = {
      {"SEGV.ZIP", SIGSEGV}, {"ABRT.ZIP", SIGABRT}, {"KILL.ZIP", SIGKILL},
      {"TERM.ZIP", SIGTERM}, {"SEGV.ARJ", SIGSEGV},
  };
  const std::string kOld = "SEGV.ZIP old\r\nKILL.ZIP old\r\nSEGV.ARJ old\r\n";
  Write("DESCRIPT.ION", kOld);
  std::set<std::string> expected_log;
  for (const auto& [name, sig] : kDeaths) {
    Write(name, "#!fake signal " + std::to_string(sig) + "\nNot used\r\n");
    expected_log.insert("PKUNZIP Error in " + name +
                        ". Error:ZIP Error #0. (Not mentioned in the "
                        "PK(UN)ZIP Documentation");
  }
  Write("GOOD.ZIP", "Good text\r\n");
  for (const char* file_spec : {"*.ZIP", "*.ARJ"}) {
    driver::ProgramResult r = Run(file_spec);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(testing_util::WithoutCountsLine(
                  testing_util::JoinedLines(r.console_lines)),
              "Program ended.\n");
  }
  std::string log = File("ERROR.LOG");
  std::set<std::string> logged;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << log;
    logged.insert(log.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(logged, expected_log);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
            static_cast<long>(kDeaths.size()));
  EXPECT_EQ(File("DESCRIPT.ION"),
            kOld + "GOOD.ZIP " + DizSegment("Good text") + "\r\n");
}

}  // namespace
