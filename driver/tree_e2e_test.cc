// A batch over a tree of areas (/S), the real program with the real zip
// and unzip: every directory below the FileSpec's described in the
// tree's order, each with its own catalog and log, a link to a directory
// outside never followed, a directory the user may not enter or write in
// named and passed by, and the line of counts that says what was done,
// checked against the catalogs and the logs.  One archiver at a time and
// eight leave the same bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "driver/batch_summary.h"
#include "gtest/gtest.h"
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

constexpr uid_t kUser = 12345;

std::string Entry(const std::string& name, const std::string& text) {
  return name + " " + DizSegment(text) + "\r\n";
}
std::string Twin(const std::string& name) {
  return name +
         ": another file has the same DOS name; its entry is left as it "
         "is.\r\n";
}
const std::string kBadZip =
    "PKUNZIP Error in BAD.ZIP. Error:Error in ZIP File.\r\n";

// Every file below `dir`, by its path from there (links not followed): its
// bytes; a directory as "<dir>".
std::map<std::string, std::string> Left(const std::string& dir) {
  std::map<std::string, std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string at = fs::relative(e.path(), dir);
    if (e.is_symlink()) {
      left[at] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      left[at] = "<dir>";
    } else {
      left[at] = ReadFileBytes(e.path());
    }
  }
  return left;
}

// What the catalogs and logs below `dir` say was done, counted line by
// line.
driver::BatchTally FromFiles(const std::string& dir) {
  driver::BatchTally tally;
  for (const auto& [at, bytes] : Left(dir)) {
    const std::string name = fs::path(at).filename();
    std::size_t start = 0;
    for (std::size_t end;
         (end = bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      const std::string line = bytes.substr(start, end - start);
      if (name == "DESCRIPT.ION") {
        ++(line.ends_with(" <none>") ? tally.default_text : tally.described);
      } else if (name == "ERROR.LOG") {
        if (line.starts_with("PKUNZIP Error in ")) ++tally.failed;
        if (line.ends_with(
                "has the same DOS name; its entry is left as it is."))
          ++tally.same_dos_name;
      }
    }
  }
  return tally;
}

class TreeTest : public testing_util::ConfiguredProgramTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "users' files need root";
    ConfiguredProgramTest::SetUp();
    fs::permissions(tools_.path(), fs::perms(0755));
    fs::permissions(dir_.path(), fs::perms(0755));
  }
  void Zip(const std::string& archive, const std::string& text) {
    ASSERT_TRUE(
        testing_util::MakeZip(stage_.path(), archive, "FILE_ID.DIZ", text));
  }
  // Three levels below `top`, beside a link to a directory outside, a
  // hidden directory, one of the program's own and an empty one.
  void LayOut(const std::string& top) {
    for (const char* d :
         {"/games/arcade", "/empty", "/.hidden", "/notepull-extract-k3x9qa"}) {
      fs::create_directories(top + d);
    }
    Zip(top + "/A.ZIP", "Top area\r\n");
    WriteFileBytes(top + "/BAD.ZIP", "no archive at all");
    WriteFileBytes(top + "/README.TXT", "read me\r\n");
    Zip(top + "/games/G.ZIP", "Games\r\n");
    ASSERT_TRUE(testing_util::MakeZip(stage_.path(), top + "/games/NODIZ.ZIP",
                                      "OTHER.TXT", "other\r\n"));
    Zip(top + "/games/arcade/P.ZIP", "Pinball\r\n");
    Zip(top + "/games/arcade/T.ZIP", "One\r\n");
    Zip(top + "/games/arcade/t.zip", "Other\r\n");
    Zip(top + "/.hidden/H.ZIP", "Hidden\r\n");
    Zip(top + "/notepull-extract-k3x9qa/X.ZIP", "Extract\r\n");
    Zip(outside_ / "CANARY.ZIP", "Canary\r\n");
    fs::create_directory_symlink(outside_.path(), top + "/link");
  }
  // What the batch printed, the top directory's path as "T".
  std::string Printed(const std::string& top) {
    std::string text = output_;
    const std::string real = fs::canonical(top);
    for (std::size_t at; (at = text.find(real)) != std::string::npos;) {
      text.replace(at, real.size(), "T");
    }
    return text;
  }

  TempDir stage_;
  TempDir outside_;
};

TEST_F(TreeTest, EveryAreaBelowGetsItsOwnCatalogAndLogAndNoLinkIsFollowed) {
  const std::string one = dir_ / "one";
  const std::string eight = dir_ / "eight";
  LayOut(one);
  ASSERT_TRUE(Sh(dir_.path(), "cp -a one eight"));
  const auto outside = Left(outside_.path());
  const std::string kPrinted =
      "T: 1 described, 1 given the default text, 1 failed (see ERROR.LOG), 0 "
      "passed by.\n"
      "T/empty: no file matches *.*.\n"
      "T/games: 1 described, 1 given the default text, 0 failed, 0 passed "
      "by.\n"
      "T/games/arcade: 1 described, 0 given the default text, 0 failed, 2 "
      "passed by (2 with the same DOS name as another).\n"
      "Total of 4 directories: 3 described, 2 given the default text, 1 "
      "failed (see ERROR.LOG), 2 passed by (2 with the same DOS name as "
      "another).\n"
      "Program ended.\n";
  EXPECT_EQ(RunProgram("/S " + Quoted("*.*"), one, "NOTEPULL_JOBS=1 "), 0);
  EXPECT_EQ(Printed(one), kPrinted);
  EXPECT_EQ(RunProgram("/s " + Quoted(eight + "/*.*"), dir_.path(),
                       "NOTEPULL_JOBS=8 "),
            0);
  EXPECT_EQ(Printed(eight), kPrinted);
  EXPECT_EQ(Left(eight), Left(one));

  EXPECT_EQ(ReadFileBytes(one + "/DESCRIPT.ION"),
            Entry("A.ZIP", "Top area") + "README.TXT <none>\r\n");
  EXPECT_EQ(ReadFileBytes(one + "/ERROR.LOG"), kBadZip);
  EXPECT_EQ(ReadFileBytes(one + "/games/DESCRIPT.ION"),
            Entry("G.ZIP", "Games") + "NODIZ.ZIP <none>\r\n");
  EXPECT_FALSE(fs::exists(one + "/games/ERROR.LOG"));
  EXPECT_EQ(ReadFileBytes(one + "/games/arcade/DESCRIPT.ION"),
            Entry("P.ZIP", "Pinball"));
  EXPECT_EQ(ReadFileBytes(one + "/games/arcade/ERROR.LOG"),
            Twin("T.ZIP") + Twin("t.zip"));
  // Nothing where nothing matched, went into or was followed to.
  EXPECT_TRUE(fs::is_empty(one + "/empty"));
  EXPECT_EQ(Left(one + "/.hidden"),
            (std::map<std::string, std::string>{
                {"H.ZIP", ReadFileBytes(one + "/.hidden/H.ZIP")}}));
  EXPECT_EQ(Left(one + "/notepull-extract-k3x9qa").size(), 1u);
  EXPECT_EQ(Left(outside_.path()), outside);

  // The counts are what the catalogs and the logs hold.
  EXPECT_NE(kPrinted.find("Total of 4 directories: " +
                          driver::TallyText(FromFiles(one)) + "\n"),
            std::string::npos)
      << driver::TallyText(FromFiles(one));
}

// /NEW and /S together, after the FileSpec and in small letters: the
// new upload alone is described; every line already there stays.
TEST_F(TreeTest, NewOnlyOverATreeDescribesOnlyTheNewUploads) {
  const std::string one = dir_ / "one";
  const std::string eight = dir_ / "eight";
  LayOut(one);
  ASSERT_EQ(RunProgram("/S " + Quoted("*.*"), one), 0) << output_;
  const auto before = Left(one);
  ASSERT_TRUE(Sh(dir_.path(), "cp -a one eight"));
  for (const std::string& top : {one, eight}) {
    Zip(top + "/games/arcade/NEW.ZIP", "New upload\r\n");
  }
  const std::string kPrinted =
      "T: 0 described, 0 given the default text, 1 failed (see ERROR.LOG), 2 "
      "passed by (2 with an entry already).\n"
      "T/empty: no file matches *.*.\n"
      "T/games: 0 described, 0 given the default text, 0 failed, 2 passed by "
      "(2 with an entry already).\n"
      "T/games/arcade: 1 described, 0 given the default text, 0 failed, 3 "
      "passed by (1 with an entry already, 2 with the same DOS name as "
      "another).\n"
      "Total of 4 directories: 1 described, 0 given the default text, 1 "
      "failed (see ERROR.LOG), 7 passed by (5 with an entry already, 2 with "
      "the same DOS name as another).\n"
      "Program ended.\n";
  EXPECT_EQ(RunProgram(Quoted("*.*") + " /s /new", one, "NOTEPULL_JOBS=1 "), 0);
  EXPECT_EQ(Printed(one), kPrinted);
  EXPECT_EQ(RunProgram(Quoted("*.*") + " /new /s", eight, "NOTEPULL_JOBS=8 "),
            0);
  EXPECT_EQ(Printed(eight), kPrinted);
  EXPECT_EQ(Left(eight), Left(one));

  auto after = Left(one);
  EXPECT_EQ(
      after["games/arcade/DESCRIPT.ION"],
      before.at("games/arcade/DESCRIPT.ION") + Entry("NEW.ZIP", "New upload"));
  EXPECT_EQ(after["ERROR.LOG"], kBadZip + kBadZip);
  EXPECT_EQ(after["games/arcade/ERROR.LOG"],
            Twin("T.ZIP") + Twin("t.zip") + Twin("T.ZIP") + Twin("t.zip"));
  for (const char* same : {"DESCRIPT.ION", "games/DESCRIPT.ION"}) {
    EXPECT_EQ(after[same], before.at(same)) << same;
  }
}

// Run as an ordinary user: a directory it may not enter, and one it may
// not write in (the one below that it may), are named with the reason and
// passed by, untouched; the others are described.
TEST_F(TreeTest, ADirectoryTheUserMayNotEnterOrWriteInIsPassedBy) {
  const std::string top = dir_ / "top";
  for (const char* d : {"/locked", "/ro/inner"})
    fs::create_directories(top + d);
  Zip(top + "/U.ZIP", "User's\r\n");
  Zip(top + "/locked/L.ZIP", "Locked\r\n");
  Zip(top + "/ro/R.ZIP", "Read only\r\n");
  Zip(top + "/ro/inner/I.ZIP", "Inner\r\n");
  ASSERT_TRUE(Sh(top, "chown -R " + std::to_string(kUser) + ":" +
                          std::to_string(kUser) +
                          " . && chown -R 0:0 locked "
                          "&& chmod 700 locked && chmod 555 ro"));
  const auto before = Left(top);
  const std::string as_user = testing_util::AsUser(kUser);
  for (const char* jobs : testing_util::kJobs) {
    SCOPED_TRACE(jobs);
    EXPECT_EQ(RunProgram("/S " + Quoted(top), dir_.path(),
                         std::string(jobs) + as_user),
              0);
    EXPECT_EQ(Printed(top),
              "T: 1 described, 0 given the default text, 0 failed, 0 passed "
              "by.\n"
              "T/locked: passed by: no permission to enter it.\n"
              "T/ro: passed by: no permission to write in it.\n"
              "T/ro/inner: 1 described, 0 given the default text, 0 failed, 0 "
              "passed by.\n"
              "Total of 4 directories (2 passed by): 2 described, 0 given the "
              "default text, 0 failed, 0 passed by.\n"
              "Program ended.\n");
    auto after = Left(top);
    EXPECT_EQ(after["DESCRIPT.ION"], Entry("U.ZIP", "User's"));
    EXPECT_EQ(after["ro/inner/DESCRIPT.ION"], Entry("I.ZIP", "Inner"));
    for (const char* gone : {"DESCRIPT.ION", "ro/inner/DESCRIPT.ION"}) {
      after.erase(gone);
    }
    EXPECT_EQ(after, before);
    fs::remove(top + "/DESCRIPT.ION");
    fs::remove(top + "/ro/inner/DESCRIPT.ION");
  }
}

// A directory alone, with or without its last separator, is its *.*; a
// FileSpec that matches nothing says so by its name, as typed, and
// leaves nothing behind.
TEST_F(TreeTest, ADirectoryAloneIsItsFilesAndNothingMatchedIsSaid) {
  const std::string area = dir_ / "area";
  fs::create_directories(area + "/below");
  Zip(area + "/A.ZIP", "Area\r\n");
  WriteFileBytes(area + "/README.TXT", "read me\r\n");
  const std::string kCatalog = Entry("A.ZIP", "Area") + "README.TXT <none>\r\n";
  for (const std::string spec : {"area", "area/", "AREA"}) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(RunProgram(Quoted(spec), dir_.path()), 0);
    EXPECT_EQ(output_,
              "1 described, 1 given the default text, 0 failed, 0 passed by.\n"
              "Program ended.\n");
    EXPECT_EQ(ReadFileBytes(area + "/DESCRIPT.ION"), kCatalog);
    fs::remove(area + "/DESCRIPT.ION");
  }
  const auto before = Left(area);
  EXPECT_EQ(RunProgram(Quoted("area/*.ARJ"), dir_.path()), 0);
  EXPECT_EQ(output_, "No file matches area/*.ARJ.\nProgram ended.\n");
  EXPECT_EQ(RunProgram(Quoted("-v"), area), 0);
  EXPECT_EQ(output_, "No file matches -v.\nProgram ended.\n");
  EXPECT_EQ(RunProgram("/S " + Quoted("area/*.ARJ"), dir_.path()), 0);
  EXPECT_EQ(Printed(area),
            "T: no file matches *.ARJ.\n"
            "T/below: no file matches *.ARJ.\n"
            "No file matches area/*.ARJ, in its directory or below.\n"
            "Program ended.\n");
  EXPECT_EQ(Left(area), before);
}

}  // namespace
