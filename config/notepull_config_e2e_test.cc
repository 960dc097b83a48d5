// notepull-config as root and as an ordinary user run it: a save it cannot
// make names the way out for whoever runs it, and an archiver that cannot
// run is named and refused unless --force writes it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/hostile_ground.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::Quoted;
using testing_util::ReadFileBytes;
using testing_util::Sh;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

constexpr uid_t kUser = 12345;

class ConfigToolTest : public ::testing::Test {
 protected:
  /// notepull-config with `args` (`prefix` before it: setpriv); its exit
  /// code, and what it printed in output_.
  int Run(const std::string& args, const std::string& prefix = "") {
    const std::string out = out_ / "out.txt";
    const std::string rc = out_ / "rc.txt";
    EXPECT_TRUE(Sh(dir_.path(), prefix + Quoted(NOTEPULL_CONFIG_TOOL) + " " +
                                    args + " </dev/null >" + Quoted(out) +
                                    " 2>&1; echo $? >" + Quoted(rc)));
    output_ = ReadFileBytes(out);
    return std::atoi(ReadFileBytes(rc).c_str());
  }
  /// The built notepull copied to `exe`.
  static void Install(const std::string& exe) {
    fs::copy_file(NOTEPULL_BINARY, exe);
    fs::permissions(exe, fs::perms(0755));
  }

  TempDir dir_;
  TempDir out_;  // where the output goes
  std::string output_;
};

// The save writes a copy beside the file and renames it over the file: the
// owner of the file is told which of the two modes to change, and anyone
// else to keep a copy of their own.  The file stays as it was.
TEST_F(ConfigToolTest, ASaveItCannotMakeNamesTheWayOutForWhoeverRunsIt) {
  // The user passes through to the files of each case.
  fs::permissions(dir_.path(), fs::perms(0755));
  struct Case {
    std::string name;
    bool as_user;
    bool user_owns_file;
    bool user_owns_dir;
    int file_mode;
    int dir_mode;
    std::string way_out;  // FILE and DIR stand for the paths
  };
  const std::string kBeside =
      " (a save writes a copy beside the file and renames it over the file)";
  const std::string kOwnCopy =
      "copy it to a directory of your own, e.g. install -D -m 755 FILE "
      "~/bin/notepull, and configure that";
  const Case cases[] = {
      {"root-file", false, false, false, 0555, 0755,
       "; the file is read-only: chmod u+w FILE"},
      {"root-dir", false, false, false, 0755, 0555,
       "; its directory is read-only" + kBeside + ": chmod u+w DIR"},
      {"root-both", false, false, false, 0555, 0555,
       "; the file and its directory are read-only" + kBeside +
           ": chmod u+w FILE DIR"},
      {"user-own-bin", true, true, true, 0755, 0555,
       "; its directory is read-only" + kBeside + ": chmod u+w DIR"},
      {"user-own-file", true, true, true, 0555, 0755,
       "; the file is read-only: chmod u+w FILE"},
      {"user-installed", true, false, false, 0755, 0755,
       "; it is not yours: " + kOwnCopy + ", or save as its owner"},
      {"user-file-root-dir", true, true, false, 0755, 0755,
       "; its directory DIR is not yours to write (a save writes a copy "
       "there and renames it over the file): " +
           kOwnCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dir_ / c.name;
    const std::string exe = dir + "/notepull";
    fs::create_directory(dir);
    Install(exe);
    if (c.user_owns_file) {
      ASSERT_EQ(chown(exe.c_str(), kUser, kUser), 0);
    }
    if (c.user_owns_dir) {
      ASSERT_EQ(chown(dir.c_str(), kUser, kUser), 0);
    }
    fs::permissions(exe, fs::perms(c.file_mode));
    fs::permissions(dir, fs::perms(c.dir_mode));
    const std::string built = ReadFileBytes(exe);

    EXPECT_EQ(Run(Quoted(exe) + " /usr/bin/arj /usr/bin/unzip x",
                  c.as_user ? testing_util::AsUser(kUser) : ""),
              3);
    std::string way_out = c.way_out;
    for (const auto& [from, to] : {std::pair{"FILE", exe}, {"DIR", dir}}) {
      for (std::size_t at = way_out.find(from); at != std::string::npos;
           at = way_out.find(from, at + to.size())) {
        way_out.replace(at, std::string(from).size(), to);
      }
    }
    std::string want = "notepull-config: cannot save into " + exe;
    want += ": File access denied" + way_out;
    want += "\nnotepull-config: " + exe;
    want += ": run-time error 5, File access denied\n";
    EXPECT_EQ(output_, want);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(ReadFileBytes(exe), built);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
        1);
  }
}

// The batch would fail on an archiver that is not there or cannot run: it
// is named, with the reason, and nothing is written; --force writes it
// with the same lines as warnings.
TEST_F(ConfigToolTest, AnArchiverThatCannotRunIsNamedAndRefusedUnlessForced) {
  const std::string exe = dir_ / "notepull";
  Install(exe);
  const std::string built = ReadFileBytes(exe);
  const std::string noexec = dir_ / "noexec";
  WriteFileBytes(noexec, "#!/bin/sh\n");
  fs::permissions(noexec, fs::perms(0644));
  const std::string link = dir_ / "dangling";
  fs::create_symlink(dir_ / "nothing", link);
  struct Case {
    std::string arj;
    std::string pkunzip;
    std::vector<std::string> lines;  // after "notepull-config: "
  };
  const Case cases[] = {
      {"/usr/bin/arjx",
       "/usr/bin/unzip",
       {"ARJ not found: /usr/bin/arjx: no such file"}},
      {"/usr/bin/arj",
       dir_.path(),
       {"PKUNZIP cannot run: " + dir_.path() + ": not a regular file"}},
      {noexec,
       link,
       {"ARJ cannot run: " + noexec + ": no execute permission (chmod +x " +
            noexec + ")",
        "PKUNZIP not found: " + link + ": no such file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arj + " " + c.pkunzip);
    const std::string args =
        Quoted(exe) + " " + Quoted(c.arj) + " " + Quoted(c.pkunzip) + " x";
    std::string refused;
    std::string warned;
    for (const std::string& line : c.lines) {
      refused += "notepull-config: " + line + "\n";
      warned += "notepull-config: warning: " + line + "\n";
    }
    EXPECT_EQ(Run(args), 2);
    EXPECT_EQ(output_, refused +
                           "notepull-config: nothing written; give the path "
                           "of an installed program (apt-get install arj "
                           "unzip), or add --force to write it anyway\n");
    EXPECT_EQ(ReadFileBytes(exe), built);

    EXPECT_EQ(Run("--force " + args), 0);
    EXPECT_EQ(output_, warned);
    EXPECT_EQ(Run("--show " + Quoted(exe)), 0);
    EXPECT_EQ(output_, "ARJ path:     " + c.arj + "\nPKUNZIP path: " +
                           c.pkunzip + "\nNo FILE_ID.DIZ: x\n");
    fs::copy_file(NOTEPULL_BINARY, exe, fs::copy_options::overwrite_existing);
  }
  // Programs that can run are written without a word.
  EXPECT_EQ(Run(Quoted(exe) + " /usr/bin/arj /usr/bin/unzip x"), 0);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(Run("--force --show " + Quoted(exe)), 2);
}

}  // namespace
