#pragma once
// The fixture of the platform's file, drive, path and search tests: a temporary
// directory as the process's working directory, the drive table reset
// around each test.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "platform/fs/drives.h"
#include "tests/test_util.h"

namespace testing_util {

/// The host path below "/" in the `\` form GetCurrentDir reports.
inline std::string BelowHostRoot(const std::string& host) {
  std::string dos = host.substr(1);
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

class DirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chdir_.emplace(dir_.path());
    drives::ResetDrives();
  }
  void TearDown() override {
    drives::ResetDrives();
    drives::SetProgramPathOverride(std::nullopt);
    chdir_.reset();
    drives::ResetDrives();
  }

  std::string Host(const std::string& name) const { return dir_ / name; }
  void Make(const std::string& name, const std::string& bytes = "") {
    testing_util::WriteFileBytes(Host(name), bytes);
  }
  void MakeReadOnly(const std::string& name, const std::string& bytes) {
    Make(name, bytes);
    ASSERT_EQ(chmod(Host(name).c_str(), 0444), 0);
  }
  void MakeFifo(const std::string& name) {
    ASSERT_EQ(mkfifo(Host(name).c_str(), 0666), 0);
  }
  void MakeDir(const std::string& name) {
    ASSERT_EQ(mkdir(Host(name).c_str(), 0755), 0) << name;
  }
  /// Stores `value` as the file's user.DOSATTRIB, byte for byte.
  void SetDosAttrib(const std::string& name, const std::string& value) {
    ASSERT_EQ(setxattr(Host(name).c_str(), "user.DOSATTRIB", value.data(),
                       value.size(), 0),
              0);
  }

  TempDir dir_;
  std::optional<testing_util::ScopedChdir> chdir_;
};

}  // namespace testing_util
