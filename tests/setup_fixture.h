#pragma once
// The fixture of the setup form's end-to-end tests: the freshly built
// notepull, copied where a test wants it and run in tmux.  For the test
// binaries that define NOTEPULL_BINARY.

#include <filesystem>
#include <string>

#include "config/config.h"
#include "gtest/gtest.h"
#include "tests/pty_run.h"
#include "tests/test_util.h"

namespace testing_util {

/// The form's status line while it waits for the fields.
inline constexpr char kFillOut[] = "Status Message.....: Fill out the above!";

/// The built executable's bytes, and a directory for its copies; skipped
/// where tmux is not installed.
class FreshProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_pty::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    built_ = ReadFileBytes(NOTEPULL_BINARY);
    ASSERT_FALSE(built_.empty());
  }

  /// A copy of the built notepull at `path`, not configured.
  void Install(const std::string& path) {
    WriteFileBytes(path, built_);
    std::filesystem::permissions(path, std::filesystem::perms(0755));
  }

  TempDir dir_;
  std::string built_;
};

}  // namespace testing_util
