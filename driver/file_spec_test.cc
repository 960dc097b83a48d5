#include "driver/file_spec.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "platform/fs/drives.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/paths.h"
#include "platform/session.h"
#include "tests/session_fixture.h"
#include "tests/test_util.h"

namespace {

using testing_util::TempDir;

class FileSpecTest : public testing_util::SessionTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "WORK");
    std::filesystem::create_directories(dir_ / "FILES");
    chdir_.emplace(dir_ / "WORK");
    SessionTest::SetUp();
    cwd_ = driver::CurrentDirOf(drives::GetCurrentDrive());
  }

  TempDir dir_;
  std::optional<testing_util::ScopedChdir> chdir_;
  std::string cwd_;  // the current directory of C: in DOS form
};

TEST_F(FileSpecTest, SplitsArgumentsIntoDirectoryAndPattern) {
  // {cwd} stands for the current directory of the current drive, C.
  struct Case {
    std::string spec, dir, name;
  } cases[] = {
      {"C:\\FILES\\*.ZIP", "C:\\FILES", "*.ZIP"},
      {"C:\\*.*", "C:\\", "*.*"},
      {"*.ZIP", "{cwd}", "*.ZIP"},
      {"C:*.ZIP", "{cwd}", "C:*.ZIP"},
      {"\\FILES\\*.ZIP", "\\FILES", "*.ZIP"},
      {"FILES\\X.ZIP", "FILES", "X.ZIP"},
      {"\\*.ZIP", "\\", "*.ZIP"},
      {"C:FILES\\*.ZIP", "C:FILES\\", "*.ZIP"},
      {"C:\\FILES\\", "C:\\FILES", ""},
      // `/` separates as `\` does.
      {"/srv/files/*.zip", "/srv/files", "*.zip"},
      {"/*.zip", "/", "*.zip"},
      {"C:/FILES/*.ZIP", "C:/FILES", "*.ZIP"},
      {"c:files/x.zip", "c:files/", "x.zip"},
      {"files\\sub/", "files\\sub", ""},
  };
  for (const Case& c : cases) {
    std::string dir = c.dir == "{cwd}" ? cwd_ : c.dir;
    EXPECT_EQ(driver::DirPart(c.spec), dir) << c.spec;
    EXPECT_EQ(driver::NamePart(c.spec), c.name) << c.spec;
  }
}

TEST_F(FileSpecTest, DriveIndexReadsTheLetterInFrontOfTheColon) {
  EXPECT_EQ(driver::DriveIndex("C:\\FILES"), 2);
  EXPECT_EQ(driver::DriveIndex("c:\\files"), 2);
  EXPECT_EQ(driver::DriveIndex("d:stuff"), 3);
  EXPECT_EQ(driver::DriveIndex("\\FILES"), 2);
  EXPECT_EQ(driver::DriveIndex("FILES"), 2);
  EXPECT_EQ(driver::DriveIndex("*.ZIP"), 2);
  EXPECT_EQ(driver::DriveIndex("1:"), 240);
  EXPECT_EQ(driver::SelectDrive(driver::DriveIndex(":x")), 21);
}

TEST_F(FileSpecTest, CurrentDirectoryInDosForm) {
  EXPECT_EQ(cwd_, paths::DosFormOf(dir_ / "WORK"));
  EXPECT_EQ(cwd_.substr(0, 3), "C:\\");
  EXPECT_EQ(drives::GetCurrentDrive(), 2);
}

TEST_F(FileSpecTest, ChangeToDirReportsDriveAndPathFailures) {
  EXPECT_EQ(driver::ChangeToDir("Q:\\FILES"), 21);
  EXPECT_EQ(drives::GetCurrentDrive(), 2);

  TempDir d_root;
  drives::MapDrive('D', d_root.path());
  EXPECT_EQ(driver::ChangeToDir("D:\\NOPE"), 3);
  EXPECT_EQ(drives::GetCurrentDrive(), 3) << "the drive stays selected";

  EXPECT_EQ(driver::SelectDrive(2), 0);
  EXPECT_EQ(driver::ChangeToDir("..\\files"), 0)
      << "relative, found ignoring case";
  EXPECT_EQ(std::filesystem::current_path(), dir_ / "FILES");
  EXPECT_EQ(driver::ChangeToDir(dir_.path() + "/WORK"), 0) << "a Linux path";
  EXPECT_EQ(std::filesystem::current_path(), dir_ / "WORK");
}

// An existing regular file, whoever may write it: the archivers belong to
// root, and are never opened for writing to find out.
TEST_F(FileSpecTest, FileExistsForRegularFilesOnly) {
  testing_util::WriteFileBytes(dir_ / "WORK/PLAIN.TXT", "x");
  testing_util::WriteFileBytes(dir_ / "WORK/RO.TXT", "x");
  chmod((dir_ / "WORK/RO.TXT").c_str(), 0444);
  EXPECT_TRUE(file_ops::FileExists("PLAIN.TXT"));
  EXPECT_TRUE(file_ops::FileExists("plain.txt"));
  EXPECT_TRUE(file_ops::FileExists("RO.TXT"));
  EXPECT_FALSE(file_ops::FileExists("MISSING.TXT"));
  EXPECT_FALSE(file_ops::FileExists("..\\FILES"));
  EXPECT_FALSE(file_ops::FileExists(""));
}

// A directory alone stands for all its files, as typed; a pattern or a
// file is left as it is.
TEST_F(FileSpecTest, ADirectoryAloneStandsForItsFiles) {
  testing_util::WriteFileBytes(dir_ / "FILES/GAME.ZIP", "");
  const std::string files = dir_ / "FILES";
  struct Case {
    std::string spec, with_pattern;
  } cases[] = {
      {files, files + "/*.*"},
      {files + "/", files + "/*.*"},
      {"../files", "../files/*.*"},  // any letter case, as DOS finds it
      {"..\\FILES", "..\\FILES\\*.*"},
      {"C:\\", "C:\\*.*"},
      {"C:", "C:*.*"},
      {".", "./*.*"},
      {files + "/*.ZIP", files + "/*.ZIP"},
      {files + "/GAME.ZIP", files + "/GAME.ZIP"},
      {files + "/NONE", files + "/NONE"},
      {"FILES?", "FILES?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driver::WithDefaultPattern(c.spec), c.with_pattern) << c.spec;
  }
}

}  // namespace
