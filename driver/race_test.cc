// The races of a directory others can write to, made deterministic: at each
// moment between a check and the use that follows it (platform/
// race_hooks.h) the test does what an attacker in the directory could do
// then, and a root-only file outside must come through untouched.  The
// batch runs in process, as root, with the real unzip.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "driver/run_program.h"
#include "gtest/gtest.h"
#include "platform/fs/race_hooks.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using race_hooks::Point;
using testing_util::PathExists;
using testing_util::ReadFileBytes;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

// The uploader: any user but root.
constexpr uid_t kAttacker = 65534;

class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the batch under attack runs as root";
    settings_.pkunzip.Assign("/usr/bin/unzip");
    settings_.arj.Assign("/usr/bin/arj");
    canary_ = outside_ / "CANARY";
    WriteFileBytes(canary_, "precious");
    ASSERT_EQ(chmod(canary_.c_str(), 0600), 0);
    ASSERT_TRUE(testing_util::MakeZip(stage_.path(), dir_ / "GAME.ZIP",
                                      "FILE_ID.DIZ", "Game text\r\n"));
  }
  void TearDown() override { race_hooks::CurrentHook() = nullptr; }

  /// At the first time the batch reaches `point`, does `swap`.
  void At(Point point, const std::function<void()>& swap) {
    race_hooks::CurrentHook() = [point, swap, done = false](Point at) mutable {
      if (at != point || done) return;
      done = true;
      swap();
    };
  }

  driver::ProgramResult Run(const std::string& spec) {
    return driver::RunProgram(
        {.args = {spec}, .working_dir = dir_.path(), .settings = settings_});
  }

  /// The canary keeps its bytes, owner, mode and attributes, and nothing
  /// joins it.
  void ExpectCanaryUntouched() {
    EXPECT_EQ(ReadFileBytes(canary_), "precious");
    struct stat st;
    ASSERT_EQ(stat(canary_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_LE(listxattr(canary_.c_str(), nullptr, 0), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside_.path())) {
      names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"CANARY"});
  }

  /// `name` in the directory replaced by a link to `target`, in one rename.
  void SwapForLink(const std::string& name, const std::string& target) {
    const std::string planted = dir_ / "planted";
    ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), kAttacker, kAttacker), 0);
    ASSERT_EQ(rename(planted.c_str(), (dir_ / name).c_str()), 0);
  }

  /// The catalog of the uploader's own making, with an entry to replace.
  void AttackersCatalog() {
    WriteFileBytes(dir_ / "DESCRIPT.ION", "GAME.ZIP old\r\nOTHER.ZIP kept\r\n");
    ASSERT_EQ(chown((dir_ / "DESCRIPT.ION").c_str(), kAttacker, kAttacker), 0);
  }

  config::Settings settings_ = config::LoadedSettings();
  TempDir stage_;
  TempDir outside_;
  TempDir dir_;
  std::string canary_;
};

TEST_F(RaceTest, ExtractionDirectorySwappedForALinkOutside) {
  // The extraction directory the batch made (its name depends on the ones
  // taken before in this process).
  std::string made;
  At(Point::kArchiverStarting, [&] {
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      if (e.path().filename().string().starts_with("notepull-extract")) {
        made = e.path().filename();
      }
    }
    ASSERT_FALSE(made.empty());
    ASSERT_EQ(rename((dir_ / made).c_str(), (dir_ / "moved").c_str()), 0);
    SwapForLink(made, outside_.path());
  });
  driver::ProgramResult r = Run("*.ZIP");
  EXPECT_EQ(r.exit_code, 0);
  // unzip extracted into the directory made for it, wherever that went.
  EXPECT_TRUE(
      ReadFileBytes(dir_ / "DESCRIPT.ION").starts_with("GAME.ZIP Game"));
  ExpectCanaryUntouched();
  // The link is the uploader's: left as it is.
  EXPECT_TRUE(fs::is_symlink(dir_ / made));
}

TEST_F(RaceTest, ArchiveSwappedForAFifoOnceOpened) {
  // One archiver at a time, so that the swap comes after the file was
  // opened at its turn: with archivers run ahead, the end of the turn
  // before opens it anew and passes the FIFO by.
  const char* jobs = std::getenv("NOTEPULL_JOBS");
  const std::string saved = jobs != nullptr ? jobs : "";
  setenv("NOTEPULL_JOBS", "1", 1);
  At(Point::kArchiverStarting, [&] {
    ASSERT_EQ(rename((dir_ / "GAME.ZIP").c_str(), (dir_ / "GAME.BIN").c_str()),
              0);
    ASSERT_EQ(mkfifo((dir_ / "GAME.ZIP").c_str(), 0666), 0);
  });
  // unzip reads the archive that was opened: no wait on the FIFO.
  driver::ProgramResult r = Run("*.ZIP");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(
      ReadFileBytes(dir_ / "DESCRIPT.ION").starts_with("GAME.ZIP Game"));
  if (jobs != nullptr) {
    setenv("NOTEPULL_JOBS", saved.c_str(), 1);
  } else {
    unsetenv("NOTEPULL_JOBS");
  }
}

TEST_F(RaceTest, LinkRenamedOverTheReplacementBeforeItGoesInPlace) {
  AttackersCatalog();
  // The copy is written; a link to the canary takes its name before the
  // copy is given the catalog owner's ownership and renamed in.
  At(Point::kReplacing, [&] { SwapForLink("DESCRIPT.@#!", canary_); });
  driver::ProgramResult r = Run("*.ZIP");
  EXPECT_NE(r.exit_code, 0);
  ExpectCanaryUntouched();
  EXPECT_EQ(ReadFileBytes(dir_ / "DESCRIPT.ION"),
            "GAME.ZIP old\r\nOTHER.ZIP kept\r\n");
}

TEST_F(RaceTest, CatalogSwappedForALinkWhileItsAttributesChange) {
  AttackersCatalog();
  At(Point::kAttributesChanging, [&] {
    ASSERT_EQ(rename((dir_ / "DESCRIPT.ION").c_str(), (dir_ / "KEPT").c_str()),
              0);
    SwapForLink("DESCRIPT.ION", canary_);
  });
  driver::ProgramResult r = Run("*.ZIP");
  EXPECT_EQ(r.exit_code, 0);
  ExpectCanaryUntouched();
  // The catalog that was opened is the one made hidden.
  char value[8] = {};
  EXPECT_EQ(
      getxattr((dir_ / "KEPT").c_str(), "user.DOSATTRIB", value, sizeof value),
      3);
  EXPECT_STREQ(value, "0x2");
}

// Another program saves the catalog (write and rename) between the batch's
// reading of it and its rewrite: the rewrite's offsets belong to the file
// read, so the batch works the change out again over the new one, and
// every line of that one stays whole.
TEST_F(RaceTest, CatalogSavedByAnotherProgramBetweenPlanAndRewrite) {
  WriteFileBytes(dir_ / "DESCRIPT.ION", "GAME.ZIP old\r\nOTHER.ZIP kept\r\n");
  const std::string added =
      "NEW.TXT a line in front that moves every other\r\n";
  At(Point::kCatalogPlanned, [&] {
    WriteFileBytes(dir_ / "SAVED.TMP",
                   added + "GAME.ZIP old\r\nOTHER.ZIP kept\r\n");
    ASSERT_EQ(
        rename((dir_ / "SAVED.TMP").c_str(), (dir_ / "DESCRIPT.ION").c_str()),
        0);
  });
  driver::ProgramResult r = Run("*.ZIP");
  EXPECT_EQ(r.exit_code, 0);
  const std::string catalog = ReadFileBytes(dir_ / "DESCRIPT.ION");
  EXPECT_TRUE(catalog.starts_with(added + "OTHER.ZIP kept\r\nGAME.ZIP Game"))
      << catalog;
  EXPECT_EQ(catalog.find("GAME.ZIP old"), std::string::npos) << catalog;
}

}  // namespace
