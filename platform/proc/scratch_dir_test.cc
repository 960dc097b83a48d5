#include "platform/proc/scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/fs/search.h"
#include "platform/proc/confine.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::ReadFileBytes;
using testing_util::ScopedChdir;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

// The current directory held open, as a pool holds the batch's.
struct HeldHere {
  HeldHere() : fd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~HeldHere() { close(fd); }
  HeldHere(const HeldHere&) = delete;
  HeldHere& operator=(const HeldHere&) = delete;
  int fd;
};

// Whatever an archiver leaves in its extraction directory goes with it:
// read-only members, a subdirectory it may not write, links (removed as
// links, what they name untouched).
TEST(ScratchDirTest, RemovesWhateverTheArchiverLeft) {
  TempDir dir;
  ScopedChdir in(dir.path());
  WriteFileBytes(dir / "OUTSIDE.TXT", "keep");
  std::string name;
  {
    scratch_dir::ScratchDir scratch;
    ASSERT_EQ(scratch.Make(HeldHere().fd), dos::kOk);
    name = scratch.Name();
    EXPECT_FALSE(search::IsDosName(name)) << "the search must never show it";
    EXPECT_FALSE(search::IsLongSearchName(name)) << "nor the long-name one";
    const std::string at = dir / name;
    WriteFileBytes(at + "/FILE_ID.DIZ", "partial");
    chmod((at + "/FILE_ID.DIZ").c_str(), 0444);
    fs::create_directories(at + "/sub/deeper");
    WriteFileBytes(at + "/sub/deeper/x", "x");
    chmod((at + "/sub/deeper").c_str(), 0500);
    chmod((at + "/sub").c_str(), 0000);
    fs::create_symlink(dir / "OUTSIDE.TXT", at + "/link");
    fs::create_symlink(dir.path(), at + "/dirlink");
  }
  EXPECT_FALSE(fs::exists(dir / name));
  EXPECT_EQ(ReadFileBytes(dir / "OUTSIDE.TXT"), "keep");
}

// Under the directory's lock a killed run's extraction directories are
// left-overs; the user's own files and directories are not.
TEST(ScratchDirTest, LeftOversGoAndNothingElse) {
  TempDir dir;
  ScopedChdir in(dir.path());
  // Two left by killed runs: the program's own, so they carry its mark
  // (mode 0700 with the sticky bit).
  for (const char* name : {"notepull-extract", "notepull-extract-7"}) {
    fs::create_directories(dir / (std::string(name) + "/x"));
    ASSERT_EQ(chmod((dir / name).c_str(), 01700), 0);
  }
  fs::create_directories(dir / "notepull-extractor");
  fs::create_directories(dir / "notepull-extract-7a");
  // A directory of the user's, renamed to a scratch name by someone else
  // in a directory others may rename in: no mark.
  fs::create_directories(dir / "notepull-extract-3");
  ASSERT_EQ(chmod((dir / "notepull-extract-3").c_str(), 0700), 0);
  WriteFileBytes(dir / "notepull-extract-3/mine", "the user's own");
  WriteFileBytes(dir / "notepull-extract-9", "a file of the user's");
  scratch_dir::RemoveLeftOverScratchDirs();
  EXPECT_FALSE(fs::exists(dir / "notepull-extract"));
  EXPECT_FALSE(fs::exists(dir / "notepull-extract-7"));
  EXPECT_TRUE(fs::exists(dir / "notepull-extractor"));
  EXPECT_TRUE(fs::exists(dir / "notepull-extract-7a"));
  EXPECT_EQ(ReadFileBytes(dir / "notepull-extract-3/mine"), "the user's own");
  EXPECT_EQ(ReadFileBytes(dir / "notepull-extract-9"), "a file of the user's");
}

// The program's directories carry the mark that tells them from a user's.
TEST(ScratchDirTest, MadeDirectoriesCarryTheMark) {
  TempDir dir;
  ScopedChdir in(dir.path());
  scratch_dir::ScratchDirPool pool;
  std::unique_ptr<scratch_dir::ScratchDir> made;
  ASSERT_EQ(pool.Take(made), dos::kOk);
  const std::string path = dir / made->Name();
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01700u);
  // Kept through its emptying for the next archive.
  pool.Give(std::move(made));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01700u);
}

// A second directory is taken when the first name is in use.
TEST(ScratchDirTest, ANameInUseGivesTheNext) {
  TempDir dir;
  ScopedChdir in(dir.path());
  scratch_dir::ScratchDir first;
  scratch_dir::ScratchDir second;
  const HeldHere here;
  ASSERT_EQ(first.Make(here.fd), dos::kOk);
  ASSERT_EQ(second.Make(here.fd), dos::kOk);
  EXPECT_NE(first.Name(), second.Name());
  EXPECT_TRUE(fs::is_directory(dir / second.Name()));
}

// A batch's directory serves archive after archive: each time it comes
// back empty, whatever the archive before left in it, and it goes with the
// pool even after the program has left the directory.
TEST(ScratchDirTest, APooledDirectoryComesBackEmptyEveryTime) {
  TempDir dir;
  TempDir elsewhere;
  std::string name;
  {
    scratch_dir::ScratchDirPool pool;
    {
      ScopedChdir in(dir.path());
      for (int use = 0; use < 3; ++use) {
        std::unique_ptr<scratch_dir::ScratchDir> scratch;
        ASSERT_EQ(pool.Take(scratch), dos::kOk);
        ASSERT_EQ(pool.Ready(*scratch), dos::kOk);
        if (use == 0) name = scratch->Name();
        ASSERT_EQ(scratch->Name(), name) << "use " << use;
        const std::string at = dir / name;
        ASSERT_TRUE(fs::is_empty(at)) << "use " << use;
        WriteFileBytes(at + "/FILE_ID.DIZ",
                       "from archive " + std::to_string(use));
        chmod((at + "/FILE_ID.DIZ").c_str(), 0444);
        ASSERT_EQ(scratch->LinkToChildFd("A" + std::to_string(use) + ".ZIP", 3),
                  dos::kOk);
        fs::create_directories(at + "/sub/deeper");
        chmod((at + "/sub").c_str(), 0000);
        // Emptied now, or by the next Ready.
        pool.Give(std::move(scratch), use == 1);
      }
    }
    ScopedChdir away(elsewhere.path());
  }
  EXPECT_FALSE(fs::exists(dir / name));
}

// A directory made anew by a Ready on another thread, after the program has
// left the batch's directory, is made in the batch's directory: the pool
// holds it from its first Take, and no thread goes by the current one.
TEST(ScratchDirTest, ADirectoryMadeAnewGoesWhereThePoolsFirstWent) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  TempDir dir;
  TempDir elsewhere;
  scratch_dir::ScratchDirPool pool;
  std::unique_ptr<scratch_dir::ScratchDir> scratch;
  {
    ScopedChdir in(dir.path());
    ASSERT_EQ(pool.Take(scratch), dos::kOk);
    ASSERT_EQ(pool.Ready(*scratch), dos::kOk);
  }
  const std::string first = scratch->Name();
  // No longer the program's own: its Ready removes it and makes another.
  ASSERT_EQ(chown((dir / first).c_str(), 12345, 12345), 0);
  pool.Give(std::move(scratch));
  ScopedChdir away(elsewhere.path());
  ASSERT_EQ(pool.Take(scratch), dos::kOk);
  dos::Error made = dos::kAccessDenied;
  std::thread([&] { made = pool.Ready(*scratch); }).join();
  ASSERT_EQ(made, dos::kOk);
  EXPECT_NE(scratch->Name(), first);
  EXPECT_FALSE(fs::exists(dir / first));
  EXPECT_TRUE(fs::is_directory(dir / scratch->Name()));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace

namespace {

// The names are random and made exclusively: every name an earlier version
// used, planted ahead, stops nothing; the 8.3 search never shows one; a
// batch run as root gives it to the archivers' user, who is its owner when
// it is emptied, and its left-overs are known by that owner.
TEST(ScratchDirTest, NamesCannotBeUsedUpAndBelongToTheArchiversUser) {
  TempDir dir;
  ScopedChdir in(dir.path());
  fs::create_directories(dir / "notepull-extract");
  for (int i = 2; i <= 100; ++i) {
    fs::create_directories(dir / ("notepull-extract-" + std::to_string(i)));
  }
  const confine::ArchiverUser archivers{{12345, 12346}, geteuid() == 0};
  scratch_dir::ScratchDirPool pool(archivers);
  std::unique_ptr<scratch_dir::ScratchDir> made;
  ASSERT_EQ(pool.Take(made), dos::kOk);
  ASSERT_EQ(pool.Ready(*made), dos::kOk);
  const std::string name = made->Name();
  EXPECT_TRUE(name.starts_with("notepull-extract-")) << name;
  EXPECT_EQ(name.size(), std::string("notepull-extract-").size() + 6) << name;
  EXPECT_FALSE(search::IsDosName(name));
  struct stat st;
  ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01700u);
  if (archivers.switched) {
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 12346u);
  }
  WriteFileBytes(dir / name + "/FILE_ID.DIZ", "left");
  pool.Give(std::move(made));
  ASSERT_EQ(pool.Take(made), dos::kOk);
  EXPECT_EQ(pool.Ready(*made), dos::kOk);
  EXPECT_EQ(made->Name(), name) << "emptied for the next archive, still ours";
  EXPECT_TRUE(fs::is_empty(dir / name));
}

}  // namespace
