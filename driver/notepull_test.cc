#include "driver/notepull.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "driver/run_program.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/fs/drives.h"
#include "platform/fs/paths.h"
#include "platform/tty/bios.h"
#include "tests/test_util.h"

namespace {

using testing::ElementsAre;
using testing_util::ReadFileBytes;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

const std::vector<std::string> kUsageLines = {
    "",
    "",
    "Utility to extract FILE_ID.DIZ descriptions from archive files, and",
    "use them as 4DOS description.",
    "",
    "Syntax: NOTEPULL [/NEW] [/S] <FileSpec>",
    "",
    "Use NOTEPULL /SETUP to change the current setup options.",
    "Use NOTEPULL /NEW <FileSpec> to describe only files without an entry.",
    "Use NOTEPULL /S <FileSpec> to describe every directory below it too.",
    "A directory alone stands for all its files: DIR is DIR\\*.*.",
    "",
    "Program ended.",
};

std::string DosAttrOf(const std::string& path) {
  char value[32] = {};
  ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  return n < 0 ? "" : std::string(value, static_cast<std::size_t>(n));
}

// Runs the program with both archiver paths naming real, writable files.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(tools_ / "UNZIP", "#!/bin/sh\nexit 11\n");
    WriteFileBytes(tools_ / "ARJ", "#!/bin/sh\nexit 1\n");
    chmod((tools_ / "UNZIP").c_str(), 0755);
    chmod((tools_ / "ARJ").c_str(), 0755);
    settings_.pkunzip.Assign(tools_ / "UNZIP");
    settings_.arj.Assign(tools_ / "ARJ");
  }

  driver::ProgramResult Run(std::vector<std::string> args,
                            const std::string& cwd) {
    return driver::RunProgram(
        {.args = std::move(args), .working_dir = cwd, .settings = settings_});
  }

  config::Settings settings_ = config::LoadedSettings();
  TempDir tools_;
  TempDir dir_;
};

TEST_F(DriverTest, WrongArgumentCountPrintsTheUsageText) {
  for (const auto& args :
       {std::vector<std::string>{}, std::vector<std::string>{"a", "b"},
        std::vector<std::string>{"/?"}, std::vector<std::string>{"-?"},
        std::vector<std::string>{"-h"}, std::vector<std::string>{"--help"}}) {
    driver::ProgramResult r = Run(args, dir_.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console_lines, kUsageLines);
  }
}

// The version line, even where the archivers are not configured; a near
// spelling is a file specification as before (nothing matches it here).
TEST_F(DriverTest, VersionPrintsTheVersionLine) {
  driver::ProgramResult r = Run({"--version"}, dir_.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.console_lines, ElementsAre("NOTEPULL " NOTEPULL_VERSION));
  EXPECT_STREQ(NOTEPULL_VERSION, "1.0.0");
  settings_.pkunzip.Assign("NOTFILLED");
  EXPECT_THAT(Run({"--version"}, dir_.path()).console_lines,
              ElementsAre("NOTEPULL " NOTEPULL_VERSION));
  settings_.pkunzip.Assign(tools_ / "UNZIP");
  for (const char* spec : {"--VERSION", "-version", "-V"}) {
    r = Run({spec}, dir_.path());
    EXPECT_EQ(r.exit_code, 0) << spec;
    EXPECT_THAT(r.console_lines,
                ElementsAre("No file matches " + std::string(spec) + ".",
                            "Program ended."))
        << spec;
  }
  EXPECT_EQ(Run({"--version", "x"}, dir_.path()).console_lines, kUsageLines);
}

// A directory or drive that is not there is named as it was typed; the
// batch never reached a directory of its own, so no ERROR.LOG is written,
// neither where it was started nor anywhere else.
TEST_F(DriverTest, MissingDirectoryOrDriveIsNamedAndLeavesNoLog) {
  struct Case {
    std::string spec;
    int exit_code;
    std::string line;
  };
  const std::string gone = dir_ / "gone";
  const Case cases[] = {
      {"NOPE\\*.ZIP", 3, "Path not found Error during ChangeDir/Drive: NOPE"},
      {gone + "/files/*.zip", 3,
       "Path not found Error during ChangeDir/Drive: " + gone + "/files"},
      {"Q:\\FILES\\*.ZIP", 21,
       "Drive not Ready Error during ChangeDir/Drive: Q:\\FILES"},
  };
  WriteFileBytes(dir_ / "ERROR.LOG", "earlier line\r\n\x1a\x1a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    driver::ProgramResult r = Run({c.spec}, dir_.path());
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_THAT(r.console_lines, ElementsAre(c.line, "Program ended."));
    EXPECT_EQ(ReadFileBytes(dir_ / "ERROR.LOG"), "earlier line\r\n\x1a\x1a");
  }
  std::filesystem::remove(dir_ / "ERROR.LOG");
  EXPECT_EQ(Run({"NOPE\\*.ZIP"}, dir_.path()).exit_code, 3);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// An archiver that cannot be started ends the batch with a line in the
// log; a log that cannot take it gives the abort report after that line.
TEST_F(DriverTest, UnwritableErrorLogGivesTheAbortReport) {
  WriteFileBytes(dir_ / "ERROR.LOG", "");
  chmod((dir_ / "ERROR.LOG").c_str(), 0444);
  WriteFileBytes(dir_ / "A.ZIP", "");
  settings_.pkunzip.Assign(tools_ / "NOEXEC");
  WriteFileBytes(tools_ / "NOEXEC", "#!/bin/sh\n");
  driver::ProgramResult r = Run({"*.ZIP"}, dir_.path());
  EXPECT_EQ(r.exit_code, 5);
  // The error itself first, then the report of the log that failed.
  ASSERT_EQ(r.console_lines.size(), 3u);
  EXPECT_THAT(r.console_lines[0], testing::StartsWith("File access denied "));
  EXPECT_THAT(
      r.console_lines[1],
      testing::MatchesRegex("Error: File access denied \\(Error "
                            "Number   5 at [0-9A-F]{4}:[0-9A-F]{4}\\)"));
  EXPECT_EQ(r.console_lines[2], "Program Aborted!");
  EXPECT_EQ(ReadFileBytes(dir_ / "ERROR.LOG"), "");
}

// The catalog ends hidden alone (system and archive cleared); a read-only
// one keeps its mode and attributes as they are.
TEST_F(DriverTest, BatchHidesTheCatalogAndReturnsToTheStartDirectory) {
  std::filesystem::create_directories(dir_ / "FILES");
  const std::string catalog = dir_ / "FILES/DESCRIPT.ION";
  for (const mode_t mode : {0644, 0444}) {
    SCOPED_TRACE(mode);
    WriteFileBytes(catalog, "");
    chmod(catalog.c_str(), mode);
    setxattr(catalog.c_str(), "user.DOSATTRIB", "0x24", 4, 0);
    driver::ProgramResult r = Run({"files\\*.none"}, dir_.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.console_lines, ElementsAre("No file matches files\\*.none.",
                                             "Program ended."));
    EXPECT_EQ(DosAttrOf(catalog), mode == 0644 ? "0x2" : "0x24");
    struct stat st;
    ASSERT_EQ(stat(catalog.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_FALSE(testing_util::PathExists(dir_ / "ERROR.LOG"));
    chmod(catalog.c_str(), 0644);
  }
}

TEST_F(DriverTest, OtherDriveKeepsTheProcessedDirectory) {
  TempDir d_root;
  std::filesystem::create_directories(d_root / "FILES");
  std::filesystem::create_directories(dir_ / "WORK");
  testing_util::ScopedChdir in_work(dir_ / "WORK");
  driver::ProgramResult r =
      driver::RunProgram({.args = {"D:\\FILES\\*.ZIP"},
                          .drives = {{'D', d_root.path()}},
                          .settings = settings_});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(drives::GetCurrentDrive(), 2) << "back on C:";
  std::string path;
  ASSERT_EQ(drives::GetCurrentDir(0, path), 0);
  EXPECT_EQ("C:\\" + path, paths::DosFormOf(dir_ / "WORK"));
  ASSERT_EQ(drives::GetCurrentDir(4, path), 0);
  EXPECT_EQ(path, "FILES") << "D: stays in \\FILES";
}

TEST_F(DriverTest, BatchVisitsOnlyOrdinaryFiles) {
  for (const char* name :
       {"B.TXT", "a.txt", "HIDDEN.TXT", "SYSTEM.TXT", "RO.TXT", "long_name.txt",
        "X.TEXT", ".DOT.TXT", "a.b.txt"}) {
    WriteFileBytes(dir_ / name, "");
  }
  std::filesystem::create_directories(dir_ / "SUB.TXT");
  setxattr((dir_ / "HIDDEN.TXT").c_str(), "user.DOSATTRIB", "0x2", 3, 0);
  setxattr((dir_ / "SYSTEM.TXT").c_str(), "user.DOSATTRIB", "0x4", 3, 0);
  chmod((dir_ / "RO.TXT").c_str(), 0444);
  driver::ProgramResult r = Run({"*.TXT"}, dir_.path());
  EXPECT_EQ(r.exit_code, 0);
  // In the order of the search (sorted by upper-cased name), each with the
  // default entry; the read-only file and long names are visited too, a
  // Linux user's hidden file is not.
  std::string d = " <No Description Found>" + std::string(18, ' ') + "\r\n";
  EXPECT_EQ(ReadFileBytes(dir_ / "DESCRIPT.ION"),
            "a.b.txt" + d + "a.txt" + d + "B.TXT" + d + "long_name.txt" + d +
                "RO.TXT" + d);
  EXPECT_EQ(DosAttrOf(dir_ / "DESCRIPT.ION"), "0x2");
}

TEST_F(DriverTest, SetupSwitchInAnyLetterCaseOpensTheForm) {
  struct Case {
    std::string arg;
    bool form;
  } cases[] = {{"/setup", true},
               {"/Setup", true},
               {"/SETUP", true},
               {"/SETUPX", false},
               {"SETUP", false}};
  for (const Case& c : cases) {
    // The screen as it stood when the program reset the mode at its end.
    std::string screen;
    driver::ProgramResult r = driver::RunProgram(
        {.args = {c.arg},
         .working_dir = dir_.path(),
         .keys = std::vector<key_codes::Key>{{27, 1}},
         .settings = settings_,
         .on_mode_set = [&] {
           screen.clear();
           for (const bios::Cell& cell : bios::VideoMemory()) {
             screen += static_cast<char>(cell.ch);
           }
         }});
    EXPECT_EQ(r.exit_code, 0) << c.arg;
    EXPECT_EQ(screen.find("NOTEPULL Setup Menu") != std::string::npos, c.form)
        << c.arg;
    EXPECT_EQ(screen.find("Processing files!") != std::string::npos, !c.form)
        << c.arg;
  }
}

TEST_F(DriverTest, UnconfiguredProgramOpensTheFormForAnyArgument) {
  // The executable's own settings: never configured.
  WriteFileBytes(dir_ / "A.TXT", "");
  driver::ProgramResult r =
      driver::RunProgram({.args = {"*.TXT"},
                          .working_dir = dir_.path(),
                          .keys = std::vector<key_codes::Key>{{27, 1}}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(testing_util::PathExists(dir_ / "DESCRIPT.ION"))
      << "the files are not processed in that run";
}

TEST_F(DriverTest, DirectoriesDeeperThan255CharactersAreKeptWhole) {
  // 30 levels of nine letters: the path runs past 255 characters, and a cut
  // would fall inside a name (or name a parent, and work there).
  std::string deep = dir_.path();
  for (int i = 0; i < 30; ++i) deep += "/ddddddddd";
  std::filesystem::create_directories(deep);
  ASSERT_GT(deep.size(), 300u);
  WriteFileBytes(deep + "/A.TXT", "");
  WriteFileBytes(dir_ / "B.TXT", "");

  driver::ProgramResult r = Run({"*.TXT"}, deep);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(
      r.console_lines,
      ElementsAre(
          "0 described, 1 given the default text, 0 failed, 0 passed by.",
          "Program ended."));
  std::string d = " <No Description Found>" + std::string(18, ' ') + "\r\n";
  EXPECT_EQ(ReadFileBytes(deep + "/DESCRIPT.ION"), "A.TXT" + d);

  // From deep down, a batch elsewhere comes back to the whole start path.
  testing_util::ScopedChdir in_deep(deep);
  r = driver::RunProgram(
      {.args = {dir_.path() + "/*.TXT"}, .settings = settings_});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "DESCRIPT.ION"), "B.TXT" + d);
  EXPECT_FALSE(testing_util::PathExists(dir_ / "ERROR.LOG"));
  EXPECT_EQ(std::filesystem::current_path(), deep);
}

// A catalog linked within its directory (descript.ion beside DESCRIPT.ION,
// both of one user) is replaced where it lives and keeps its link, owner,
// mode and other extended attributes.
TEST_F(DriverTest, ReplacedCatalogKeepsItsLinkOwnerModeAndOtherAttributes) {
  std::filesystem::create_directories(dir_ / "files");
  const std::string target = dir_ / "files/descript.ion";
  WriteFileBytes(target, "A.TXT old\r\nB.TXT keep\r\n");
  chmod(target.c_str(), 0664);
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  setxattr(target.c_str(), "user.comment", "mine", 4, 0);
  std::filesystem::create_symlink("descript.ion", dir_ / "files/DESCRIPT.ION");
  ASSERT_EQ(lchown((dir_ / "files/DESCRIPT.ION").c_str(), 65534, 65534), 0);
  WriteFileBytes(dir_ / "files/A.TXT", "");

  driver::ProgramResult r = Run({"*.TXT"}, dir_ / "files");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "files/DESCRIPT.ION"));
  std::string d = " <No Description Found>" + std::string(18, ' ') + "\r\n";
  EXPECT_EQ(ReadFileBytes(target), "B.TXT keep\r\nA.TXT" + d);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(st.st_uid, 65534u);
  char value[16] = {};
  EXPECT_EQ(getxattr(target.c_str(), "user.comment", value, sizeof value), 4);
  EXPECT_STREQ(value, "mine");
}

// DESCRIPT.ION or ERROR.LOG linked out of the directory (a file of another
// owner, in a directory others can write to): the batch refuses it as an
// unwritable file, and the file it names keeps every byte and attribute.
TEST_F(DriverTest, LinksOutOfTheDirectoryAreRefused) {
  WriteFileBytes(tools_ / "UNZIP", "#!/bin/sh\nexit 3\n");  // a bad archive
  for (const char* linked : {"DESCRIPT.ION", "ERROR.LOG"}) {
    SCOPED_TRACE(linked);
    std::filesystem::remove_all(dir_ / "files");
    std::filesystem::create_directories(dir_ / "files");
    std::filesystem::create_directories(dir_ / "etc");
    const std::string victim = dir_ / "etc/conf";
    const std::string bytes = "A.TXT keep\r\nbinary\x1A tail";
    WriteFileBytes(victim, bytes);
    std::filesystem::create_symlink("../etc/conf",
                                    dir_ / ("files/" + std::string(linked)));
    WriteFileBytes(dir_ / "files/A.TXT", "");
    WriteFileBytes(dir_ / "files/B.ZIP", "no zip");

    driver::ProgramResult r = Run({"*.*"}, dir_ / "files");
    // A catalog linked out is refused; a log linked out sends its lines to
    // standard error, and the batch goes on.
    EXPECT_EQ(r.exit_code, std::string(linked) == "DESCRIPT.ION" ? 5 : 0);
    EXPECT_EQ(ReadFileBytes(victim), bytes);
    char value[16];
    EXPECT_LT(getxattr(victim.c_str(), "user.DOSATTRIB", value, sizeof value),
              0);
  }
}

// A link planted as DESCRIPT.@#! is a left-over like any other: removed as
// a link under the directory's lock, never written through.
TEST_F(DriverTest, APlantedLinkAsTheTemporaryFileIsNeverWrittenThrough) {
  WriteFileBytes(dir_ / "VICTIM.DAT", "precious");
  std::filesystem::create_directories(dir_ / "files");
  WriteFileBytes(dir_ / "files/DESCRIPT.ION", "A.TXT old\r\nB.TXT keep\r\n");
  WriteFileBytes(dir_ / "files/A.TXT", "");
  std::filesystem::create_symlink(dir_ / "VICTIM.DAT",
                                  dir_ / "files/DESCRIPT.@#!");

  driver::ProgramResult r = Run({"*.TXT"}, dir_ / "files");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "VICTIM.DAT"), "precious");
  std::string d = " <No Description Found>" + std::string(18, ' ') + "\r\n";
  EXPECT_EQ(ReadFileBytes(dir_ / "files/DESCRIPT.ION"),
            "B.TXT keep\r\nA.TXT" + d);
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "files/DESCRIPT.@#!"));
}

// The batch's own files are never described, whatever their attributes or
// case: a catalog a client unhid, its temporary copy, the log.
TEST_F(DriverTest, TheBatchNeverDescribesItsOwnFiles) {
  WriteFileBytes(dir_ / "descript.ion", "OLD.TXT x\r\n");
  WriteFileBytes(dir_ / "Error.Log", "earlier\r\n");
  WriteFileBytes(dir_ / "A.TXT", "");
  driver::ProgramResult r = Run({"*.*"}, dir_.path());
  EXPECT_EQ(r.exit_code, 0);
  std::string d = " <No Description Found>" + std::string(18, ' ') + "\r\n";
  EXPECT_EQ(ReadFileBytes(dir_ / "descript.ion"), "OLD.TXT x\r\nA.TXT" + d);
  EXPECT_EQ(ReadFileBytes(dir_ / "Error.Log"), "earlier\r\n");
}

}  // namespace
