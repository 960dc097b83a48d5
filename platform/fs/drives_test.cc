#include "platform/fs/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/fs/paths.h"
#include "tests/dirs_fixture.h"
#include "tests/test_util.h"

namespace drives {
namespace {

using testing_util::BelowHostRoot;
using testing_util::DirsTest;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

std::string Cwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// --- Drives and current directories -----------------------------------------

TEST_F(DirsTest, DriveCIsTheHostRootWithTheProcessCwd) {
  EXPECT_EQ(GetCurrentDrive(), 2);
  std::string path;
  ASSERT_EQ(GetCurrentDir(0, path), dos::kOk);
  EXPECT_EQ(path, BelowHostRoot(dir_.path()));
  ASSERT_EQ(GetCurrentDir(3, path), dos::kOk);
  EXPECT_EQ(path, BelowHostRoot(dir_.path()));
  EXPECT_EQ(GetCurrentDir(4, path), dos::kInvalidDrive);
  EXPECT_EQ(GetCurrentDir(1, path), dos::kInvalidDrive);
  SetCurrentDrive(0);
  SetCurrentDrive(25);
  EXPECT_EQ(GetCurrentDrive(), 2);
  ASSERT_EQ(ChangeDir("C:\\"), dos::kOk);
  ASSERT_EQ(GetCurrentDir(0, path), dos::kOk);
  EXPECT_EQ(path, "");
  EXPECT_EQ(Cwd(), "/");
}

TEST_F(DirsTest, ChangeDirFollowsDosRules) {
  MakeDir("Sub");
  MakeDir("Sub/Deeper");
  Make("FILE.TXT");
  const std::string base = BelowHostRoot(dir_.path());
  struct Case {
    std::string path;
    dos::Error error;
    std::string after;  // host path below the temporary directory; "" stays
  } cases[] = {
      {"SUB", dos::kOk, "Sub"},
      {"sub\\DEEPER", dos::kOk, "Sub/Deeper"},
      {"sub/deeper/..", dos::kOk, "Sub"},
      {".", dos::kOk, ""},
      {"FILE.TXT", dos::kPathNotFound, ""},
      {"NOPE", dos::kPathNotFound, ""},
      {"NOPE\\SUB", dos::kPathNotFound, ""},
      {"", dos::kPathNotFound, ""},
      {"Q:\\", dos::kInvalidDrive, ""},
      {"C:", dos::kOk, ""},
      {"C:\\" + base + "\\SUB\\", dos::kOk, "Sub"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    EXPECT_EQ(ChangeDir(c.path), c.error) << c.path;
    std::string host = c.after.empty() ? dir_.path() : Host(c.after);
    std::string path;
    ASSERT_EQ(GetCurrentDir(0, path), dos::kOk);
    EXPECT_EQ(path, BelowHostRoot(host)) << c.path;
    EXPECT_EQ(Cwd(), host) << c.path;
  }
}

TEST_F(DirsTest, ParentOfTheRootIsTheRoot) {
  ASSERT_EQ(ChangeDir("\\..\\..\\"), dos::kOk);
  EXPECT_EQ(Cwd(), "/");
}

TEST_F(DirsTest, MappedDrivesKeepTheirOwnCurrentDirectory) {
  TempDir d_root;
  ASSERT_EQ(mkdir((d_root / "Files").c_str(), 0755), 0);
  WriteFileBytes(d_root / "Files/GAME.ZIP", "zip");
  MakeDir("Work");
  MapDrive('d', d_root.path());

  // Changing D:'s directory from C: leaves C: where it is.
  ASSERT_EQ(ChangeDir("D:\\FILES"), dos::kOk);
  std::string path;
  ASSERT_EQ(GetCurrentDir(4, path), dos::kOk);
  EXPECT_EQ(path, "Files");
  EXPECT_EQ(Cwd(), dir_.path());
  EXPECT_EQ(paths::ResolvePath("D:game.zip").path, d_root / "Files/GAME.ZIP");
  EXPECT_EQ(ChangeDir("D:\\NOPE"), dos::kPathNotFound);

  // Selecting D: moves the process into its directory.
  SetCurrentDrive(3);
  EXPECT_EQ(GetCurrentDrive(), 3);
  EXPECT_EQ(Cwd(), d_root / "Files");
  ASSERT_EQ(GetCurrentDir(0, path), dos::kOk);
  EXPECT_EQ(path, "Files");
  ASSERT_EQ(ChangeDir("\\"), dos::kOk);
  ASSERT_EQ(GetCurrentDir(0, path), dos::kOk);
  EXPECT_EQ(path, "");
  ASSERT_EQ(ChangeDir("..\\.."), dos::kOk);  // never above the drive's root
  EXPECT_EQ(Cwd(), d_root.path());
  EXPECT_EQ(paths::ResolvePath("C:WORK").path, Host("Work"));
  ASSERT_EQ(ChangeDir("C:WORK"), dos::kOk);
  EXPECT_EQ(GetCurrentDrive(), 3);

  // And back: C: is where it was left, D: too.
  SetCurrentDrive(2);
  EXPECT_EQ(Cwd(), Host("Work"));
  ASSERT_EQ(GetCurrentDir(4, path), dos::kOk);
  EXPECT_EQ(path, "");
  SetCurrentDrive(16);  // Q: does not exist
  EXPECT_EQ(GetCurrentDrive(), 2);

  // Unmapped, the drive is gone.
  MapDrive('D', "");
  EXPECT_EQ(GetCurrentDir(4, path), dos::kInvalidDrive);
  EXPECT_EQ(paths::ResolvePath("D:\\X").error, dos::kInvalidDrive);
}

TEST_F(DirsTest, ResetDrivesForgetsMappings) {
  TempDir d_root;
  MapDrive('D', d_root.path());
  SetCurrentDrive(3);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  ResetDrives();
  EXPECT_EQ(GetCurrentDrive(), 2);
  std::string path;
  EXPECT_EQ(GetCurrentDir(4, path), dos::kInvalidDrive);
  ASSERT_EQ(GetCurrentDir(0, path), dos::kOk);
  EXPECT_EQ(path, BelowHostRoot(dir_.path()));
}

// --- Paths -------------------------------------------------------------------

TEST_F(DirsTest, ProgramPathIsTheRunningExecutableOrTheOverride) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  EXPECT_EQ(ProgramPath(), paths::DosFormOf(exe));
  EXPECT_EQ(paths::ResolvePath(ProgramPath()).path, exe);
  SetProgramPathOverride("C:\\TOOLS\\NOTEPULL.EXE");
  EXPECT_EQ(ProgramPath(), "C:\\TOOLS\\NOTEPULL.EXE");
  SetProgramPathOverride("");
  EXPECT_EQ(ProgramPath(), "");
  SetProgramPathOverride(std::nullopt);
  EXPECT_EQ(ProgramPath(), paths::DosFormOf(exe));
}

// --- Names and patterns ------------------------------------------------------

}  // namespace
}  // namespace drives
