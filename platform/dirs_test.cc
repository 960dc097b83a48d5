#include "platform/dirs.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dirs_internal.h"
#include "platform/files.h"
#include "tests/test_util.h"

namespace dos {
namespace {

using testing_util::TempDir;
using testing_util::WriteFileBytes;

std::string Cwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

/// The host path below "/" in the `\` form GetCurrentDir reports.
std::string BelowHostRoot(const std::string& host) {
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
    ResetDrives();
  }
  void TearDown() override {
    ResetDrives();
    SetProgramPathOverride(std::nullopt);
    chdir_.reset();
    ResetDrives();
  }

  std::string Host(const std::string& name) const { return dir_ / name; }
  void Make(const std::string& name, const std::string& bytes = "") {
    WriteFileBytes(Host(name), bytes);
  }
  void MakeDir(const std::string& name) {
    ASSERT_EQ(mkdir(Host(name).c_str(), 0755), 0) << name;
  }
  void SetDosAttrib(const std::string& name, const char* value) {
    ASSERT_EQ(setxattr(Host(name).c_str(), "user.DOSATTRIB", value,
                       std::char_traits<char>::length(value), 0),
              0);
  }

  TempDir dir_;
  std::optional<testing_util::ScopedChdir> chdir_;
};

// --- Drives and current directories -----------------------------------------

TEST_F(DirsTest, DriveCIsTheHostRootWithTheProcessCwd) {
  EXPECT_EQ(GetCurrentDrive(), 2);
  std::string path;
  ASSERT_EQ(GetCurrentDir(0, path), kOk);
  EXPECT_EQ(path, BelowHostRoot(dir_.path()));
  ASSERT_EQ(GetCurrentDir(3, path), kOk);
  EXPECT_EQ(path, BelowHostRoot(dir_.path()));
  EXPECT_EQ(GetCurrentDir(4, path), kInvalidDrive);
  EXPECT_EQ(GetCurrentDir(1, path), kInvalidDrive);
  SetCurrentDrive(0);
  SetCurrentDrive(25);
  EXPECT_EQ(GetCurrentDrive(), 2);
  ASSERT_EQ(ChangeDir("C:\\"), kOk);
  ASSERT_EQ(GetCurrentDir(0, path), kOk);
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
    Error error;
    std::string after;  // host path below the temporary directory; "" stays
  } cases[] = {
      {"SUB", kOk, "Sub"},
      {"sub\\DEEPER", kOk, "Sub/Deeper"},
      {"sub/deeper/..", kOk, "Sub"},
      {".", kOk, ""},
      {"FILE.TXT", kPathNotFound, ""},
      {"NOPE", kPathNotFound, ""},
      {"NOPE\\SUB", kPathNotFound, ""},
      {"", kPathNotFound, ""},
      {"Q:\\", kInvalidDrive, ""},
      {"C:", kOk, ""},
      {"C:\\" + base + "\\SUB\\", kOk, "Sub"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    EXPECT_EQ(ChangeDir(c.path), c.error) << c.path;
    std::string host = c.after.empty() ? dir_.path() : Host(c.after);
    std::string path;
    ASSERT_EQ(GetCurrentDir(0, path), kOk);
    EXPECT_EQ(path, BelowHostRoot(host)) << c.path;
    EXPECT_EQ(Cwd(), host) << c.path;
  }
}

TEST_F(DirsTest, ParentOfTheRootIsTheRoot) {
  ASSERT_EQ(ChangeDir("\\..\\..\\"), kOk);
  EXPECT_EQ(Cwd(), "/");
}

TEST_F(DirsTest, MappedDrivesKeepTheirOwnCurrentDirectory) {
  TempDir d_root;
  ASSERT_EQ(mkdir((d_root / "Files").c_str(), 0755), 0);
  WriteFileBytes(d_root / "Files/GAME.ZIP", "zip");
  MakeDir("Work");
  MapDrive('d', d_root.path());

  // Changing D:'s directory from C: leaves C: where it is.
  ASSERT_EQ(ChangeDir("D:\\FILES"), kOk);
  std::string path;
  ASSERT_EQ(GetCurrentDir(4, path), kOk);
  EXPECT_EQ(path, "Files");
  EXPECT_EQ(Cwd(), dir_.path());
  EXPECT_EQ(ResolvePath("D:game.zip").path, d_root / "Files/GAME.ZIP");
  EXPECT_EQ(ChangeDir("D:\\NOPE"), kPathNotFound);

  // Selecting D: moves the process into its directory.
  SetCurrentDrive(3);
  EXPECT_EQ(GetCurrentDrive(), 3);
  EXPECT_EQ(Cwd(), d_root / "Files");
  ASSERT_EQ(GetCurrentDir(0, path), kOk);
  EXPECT_EQ(path, "Files");
  ASSERT_EQ(ChangeDir("\\"), kOk);
  ASSERT_EQ(GetCurrentDir(0, path), kOk);
  EXPECT_EQ(path, "");
  ASSERT_EQ(ChangeDir("..\\.."), kOk);  // never above the drive's root
  EXPECT_EQ(Cwd(), d_root.path());
  EXPECT_EQ(ResolvePath("C:WORK").path, Host("Work"));
  ASSERT_EQ(ChangeDir("C:WORK"), kOk);
  EXPECT_EQ(GetCurrentDrive(), 3);

  // And back: C: is where it was left, D: too.
  SetCurrentDrive(2);
  EXPECT_EQ(Cwd(), Host("Work"));
  ASSERT_EQ(GetCurrentDir(4, path), kOk);
  EXPECT_EQ(path, "");
  SetCurrentDrive(16);  // Q: does not exist
  EXPECT_EQ(GetCurrentDrive(), 2);

  // Unmapped, the drive is gone.
  MapDrive('D', "");
  EXPECT_EQ(GetCurrentDir(4, path), kInvalidDrive);
  EXPECT_EQ(ResolvePath("D:\\X").error, kInvalidDrive);
}

TEST_F(DirsTest, ResetDrivesForgetsMappings) {
  TempDir d_root;
  MapDrive('D', d_root.path());
  SetCurrentDrive(3);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  ResetDrives();
  EXPECT_EQ(GetCurrentDrive(), 2);
  std::string path;
  EXPECT_EQ(GetCurrentDir(4, path), kInvalidDrive);
  ASSERT_EQ(GetCurrentDir(0, path), kOk);
  EXPECT_EQ(path, BelowHostRoot(dir_.path()));
}

// --- Paths -------------------------------------------------------------------

TEST_F(DirsTest, ResolvePathFindsComponentsIgnoringCase) {
  MakeDir("Files");
  Make("Files/ABC");
  Make("Files/Abc");
  Make("Files/abc");
  Make("Files/Game.Zip");
  Make("descript.ion");
  Make("PLAIN");
  std::filesystem::create_directory_symlink("Files", Host("Link"));
  std::filesystem::create_symlink("NOWHERE", Host("Files/Dangling"));
  const std::string files = Host("Files");
  struct Case {
    std::string dos;
    std::string host;
    Error error;
  } cases[] = {
      {"FILES\\GAME.ZIP", files + "/Game.Zip", kOk},
      {"Files\\Game.Zip", files + "/Game.Zip", kOk},  // exactly as spelt
      {"Link\\Game.Zip", Host("Link/Game.Zip"), kOk},  // a linked directory
      {"Link\\GAME.ZIP", Host("Link/Game.Zip"), kOk},
      {"Files\\Dangling", files + "/Dangling", kOk},  // a link to nothing
      {"Files\\Game.Zip\\X", files + "/Game.Zip/X", kPathNotFound},
      {"Link\\..\\PLAIN", Host("PLAIN"), kOk},  // `..` goes up by name
      {"files/game.zip", files + "/Game.Zip", kOk},
      {"Files\\abc", files + "/abc", kOk},  // exact match wins
      {"Files\\Abc", files + "/Abc", kOk},
      {"FILES\\aBC", files + "/ABC", kOk},  // else the first in byte order
      {"DESCRIPT.ION", Host("descript.ion"), kOk},
      {"NEW.TXT", Host("NEW.TXT"), kOk},  // missing: as given
      {"FILES\\New.Txt", files + "/New.Txt", kOk},
      {".\\files\\.\\..\\FILES\\game.zip", files + "/Game.Zip", kOk},
      {"files\\\\game.zip", files + "/Game.Zip", kOk},
      {"FILES\\", files, kOk},
      {"", dir_.path(), kOk},
      {"NOPE\\X.TXT", Host("NOPE/X.TXT"), kPathNotFound},
      {"PLAIN\\X.TXT", Host("PLAIN/X.TXT"), kPathNotFound},
      {"C:\\", "/", kOk},
      {"c:\\..\\..", "/", kOk},
      {"c:files\\game.zip", files + "/Game.Zip", kOk},
      {"C:" + dos::DosFormOf(files).substr(2) + "\\GAME.ZIP",
       files + "/Game.Zip", kOk},
      {dos::DosFormOf(files) + "/game.ZIP", files + "/Game.Zip", kOk},
      {"Q:\\X", "", kInvalidDrive},
      {"1:X", "", kInvalidDrive},
  };
  for (const Case& c : cases) {
    HostPath host = ResolvePath(c.dos);
    EXPECT_EQ(host.error, c.error) << c.dos;
    if (c.error != kInvalidDrive) {
      // Paths below the working directory stay relative to it.
      std::string absolute = host.path == "." ? dir_.path()
                             : host.path[0] == '/'
                                 ? host.path
                                 : dir_.path() + "/" + host.path;
      EXPECT_EQ(absolute, c.host) << c.dos;
    }
  }
}

TEST_F(DirsTest, DosFormOfTurnsHostPathsIntoDriveCPaths) {
  struct Case {
    std::string host;
    std::string dos;
  } cases[] = {
      {"/", "C:\\"},
      {"/srv/Files", "C:\\srv\\Files"},
      {"/srv/Files/", "C:\\srv\\Files"},
      {"/usr/bin/unzip", "C:\\usr\\bin\\unzip"},
      {"rel/x", "C:\\" + BelowHostRoot(dir_.path()) + "\\rel\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(DosFormOf(c.host), c.dos) << c.host;
}

TEST_F(DirsTest, ProgramPathIsTheRunningExecutableOrTheOverride) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  EXPECT_EQ(ProgramPath(), DosFormOf(exe));
  EXPECT_EQ(ResolvePath(ProgramPath()).path, exe);
  SetProgramPathOverride("C:\\TOOLS\\NOTEPULL.EXE");
  EXPECT_EQ(ProgramPath(), "C:\\TOOLS\\NOTEPULL.EXE");
  SetProgramPathOverride("");
  EXPECT_EQ(ProgramPath(), "");
  SetProgramPathOverride(std::nullopt);
  EXPECT_EQ(ProgramPath(), DosFormOf(exe));
}

// --- Names and patterns ------------------------------------------------------

TEST(DosNames, OnlyValidEightDotThreeNamesAreDosNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"A", true},
      {"GAME.ZIP", true},
      {"game.zip", true},
      {"12345678.123", true},
      {"FILE_ID.DIZ", true},
      {"DESCRIPT.ION", true},
      {"DESCRIPT.@#!", true},
      {"A-B~1.$$$", true},
      {"\xE4"
       "BC.TXT",
       true},
      {"", false},
      {"123456789", false},
      {"LONGNAME.ZIPX", false},
      {"A.", false},
      {".A", false},
      {".hidden", false},
      {".", false},
      {"..", false},
      {"TWO.DOT.ZIP", false},
      {"SP ACE.ZIP", false},
      {"A+B.ZIP", false},
      {"A,B", false},
      {"A;B", false},
      {"A=B", false},
      {"A[1]", false},
      {"A|B", false},
      {"A\"B", false},
      {"A*", false},
      {"A?", false},
      {"A<B>", false},
      {"A\\B", false},
      {"A:B", false},
      {"A\tB", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDosName(c.name), c.valid) << c.name;
  }
}

TEST(DosNames, PatternsMatchAsFileControlBlocks) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"TEST.EXE", "*", false},  // `*` is not `*.*`
      {"TEST", "*", true},
      {"TEST", "*.", true},
      {"TEST.EXE", "*.*", true},
      {"TEST", "*.*", true},
      {"test.exe", "TEST.EXE", true},
      {"test.exe", "T?ST.E*", true},
      {"TEST.EX", "*.EXE", false},
      {"TEST.EX", "*.EX?", true},  // `?` also matches the pad
      {"AB", "A?", true},
      {"ABC", "A?", false},
      {"A", "A???????", true},
      {"FOO.ZIP", "*.zip", true},
      {"FOO.ARJ", "*.zip", false},
      {"FOO.ZIP", "F*X.ZIP", true},  // what follows `*` is ignored
      {"GAMES.ZIP", "GAME.ZIP", false},
      {"GAME.ZIP", "GAME.ZIP", true},
      {"VERYLONG.ZIP", "VERYLONGNAME.ZIP", true},  // cut to 8+3
      {"A.ZIP", "", false},
      {"A.ZIP", "????????.???", true},
      {"\xE4.ZIP", "\xC4.ZIP", false},  // only ASCII case is ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match)
        << c.name << " ~ " << c.pattern;
  }
}

// --- Directory search --------------------------------------------------------

std::vector<std::string> Search(const std::string& pattern, std::uint8_t attr,
                                Error* end = nullptr) {
  std::vector<std::string> names;
  SearchRec rec;
  Error e = FindFirst(pattern, attr, rec);
  while (e == kOk) {
    names.push_back(rec.name.str());
    e = FindNext(rec);
  }
  if (end != nullptr) *end = e;
  return names;
}

using Names = std::vector<std::string>;

class SearchTest : public DirsTest {
 protected:
  void SetUp() override {
    DirsTest::SetUp();
    for (const char* name :
         {"b.zip", "A.ZIP", "c.ZiP", "README", "NOTES.TXT", "LongFileName.zip",
          ".dot.zip", "two.dots.zip", "sp ace.zip", "H.ZIP", "S.ZIP"}) {
      Make(name, "12345");
    }
    SetDosAttrib("H.ZIP", "0x22");
    SetDosAttrib("S.ZIP", "0x24");
    MakeDir("SUBDIR");
    MakeDir("DIR.ZIP");
    ASSERT_EQ(mkfifo(Host("F.ZIP").c_str(), 0666), 0);
    ASSERT_EQ(symlink("A.ZIP", Host("L.ZIP").c_str()), 0);
    ASSERT_EQ(symlink("MISSING", Host("D.ZIP").c_str()), 0);
  }
};

TEST_F(SearchTest, AttributeFilterAndNameRules) {
  constexpr std::uint8_t kAll = kHidden | kSystem | kDirectory | kArchive;
  struct Case {
    const char* pattern;
    std::uint8_t attr;
    Names names;
  } cases[] = {
      {"*.ZIP", kArchive, {"A.ZIP", "b.zip", "c.ZiP", "L.ZIP"}},
      {"*.zip", kHidden, {"A.ZIP", "b.zip", "c.ZiP", "H.ZIP", "L.ZIP"}},
      {"*.ZIP",
       kAll,
       {"A.ZIP", "b.zip", "c.ZiP", "DIR.ZIP", "H.ZIP", "L.ZIP", "S.ZIP"}},
      {"*", kArchive, {"README"}},
      {"*", kDirectory, {"README", "SUBDIR"}},
      {"*.*",
       kArchive,
       {"A.ZIP", "b.zip", "c.ZiP", "L.ZIP", "NOTES.TXT", "README"}},
      {"?.ZIP", kSystem, {"A.ZIP", "b.zip", "c.ZiP", "L.ZIP", "S.ZIP"}},
      {"README", 0, {"README"}},
      {"longfile.zip", kAll, {}},
      {"C:*.TXT", kArchive, {"NOTES.TXT"}},
  };
  for (const Case& c : cases) {
    Error end = kOk;
    EXPECT_EQ(Search(c.pattern, c.attr, &end), c.names)
        << c.pattern << " attr " << int(c.attr);
    EXPECT_EQ(end, kNoMoreFiles) << c.pattern;
  }
}

// A catalog that a Samba client touched (`setmode DESCRIPT.ION +a` on the
// hidden one) carries Samba's binary record, which says hidden and archive:
// the batch's search passes it by, as it passes the text form by.
TEST_F(SearchTest, SambaRecordSayingHiddenKeepsTheCatalogOutOfTheSearch) {
  const std::string kHiddenArchive(
      "\0\0\x05\0\x05\0\0\0\x11\0\0\0\x22\0\0\0"
      "\x40\x20\x1c\x63\xfc\x91\xdd\x01",
      24);
  std::string kArchiveOnly = kHiddenArchive;
  kArchiveOnly[12] = '\x20';
  Make("DESCRIPT.ION", "A.ZIP a\r\n");
  Make("OTHER.ION", "");
  ASSERT_EQ(setxattr(Host("DESCRIPT.ION").c_str(), "user.DOSATTRIB",
                     kHiddenArchive.data(), kHiddenArchive.size(), 0),
            0);
  ASSERT_EQ(setxattr(Host("OTHER.ION").c_str(), "user.DOSATTRIB",
                     kArchiveOnly.data(), kArchiveOnly.size(), 0),
            0);
  EXPECT_EQ(Search("*.ION", kArchive), Names{"OTHER.ION"});
  SearchRec rec;
  ASSERT_EQ(FindFirst("DESCRIPT.ION", kHidden, rec), kOk);
  EXPECT_EQ(rec.attr, kHidden | kArchive);
}

TEST_F(SearchTest, ReportsAttributesAndSize) {
  SearchRec rec;
  ASSERT_EQ(FindFirst("H.ZIP", kHidden, rec), kOk);
  EXPECT_EQ(rec.name.str(), "H.ZIP");
  EXPECT_EQ(rec.attr, kHidden | kArchive);
  EXPECT_EQ(rec.size, 5);
  ASSERT_EQ(FindFirst("SUBDIR", kDirectory, rec), kOk);
  EXPECT_EQ(rec.attr, kDirectory);
  ASSERT_EQ(chmod(Host("A.ZIP").c_str(), 0444), 0);
  ASSERT_EQ(FindFirst("A.ZIP", 0, rec), kOk);
  EXPECT_EQ(rec.attr, kReadOnly | kArchive);
  EXPECT_EQ(FindNext(rec), kNoMoreFiles);
  EXPECT_EQ(FindNext(rec), kNoMoreFiles);
}

TEST_F(SearchTest, PatternsCarryDirectoryAndDrive) {
  MakeDir("SUBDIR/Inner");
  Make("SUBDIR/X.ZIP");
  Make("SUBDIR/Inner/Y.ZIP");
  TempDir d_root;
  WriteFileBytes(d_root / "ON_D.ZIP", "");
  MapDrive('D', d_root.path());
  const std::string here = DosFormOf(dir_.path());
  struct Case {
    std::string pattern;
    Names names;
    Error end;
  } cases[] = {
      {"subdir\\*.zip", {"X.ZIP"}, kNoMoreFiles},
      {"SUBDIR/INNER/*.*", {"Y.ZIP"}, kNoMoreFiles},
      {here + "\\SUBDIR\\*.ZIP", {"X.ZIP"}, kNoMoreFiles},
      {"C:" + here.substr(2) + "\\SUBDIR\\INNER\\Y.ZIP",
       {"Y.ZIP"},
       kNoMoreFiles},
      {"D:*.ZIP", {"ON_D.ZIP"}, kNoMoreFiles},
      {"D:\\*.*", {"ON_D.ZIP"}, kNoMoreFiles},
      {"SUBDIR\\", {}, kNoMoreFiles},
      {"NOPE\\*.*", {}, kPathNotFound},
      {"README\\*.*", {}, kPathNotFound},
      {"Q:*.*", {}, kPathNotFound},
  };
  for (const Case& c : cases) {
    Error end = kOk;
    EXPECT_EQ(Search(c.pattern, kArchive, &end), c.names) << c.pattern;
    EXPECT_EQ(end, c.end) << c.pattern;
  }
}

TEST_F(SearchTest, SortedByUpperCasedName) {
  TempDir other;
  for (const char* name : {"b", "A", "C", "a_", "_z", "0", "Ab.x", "AB"}) {
    WriteFileBytes(other / name, "");
  }
  EXPECT_EQ(Search(DosFormOf(other.path()) + "\\*.*", kArchive),
            (Names{"0", "A", "AB", "Ab.x", "a_", "b", "C", "_z"}));
}

TEST_F(SearchTest, FindNextSkipsWhatVanishedOrNoLongerMatches) {
  SearchRec rec;
  ASSERT_EQ(FindFirst("*.ZIP", kArchive, rec), kOk);
  EXPECT_EQ(rec.name.str(), "A.ZIP");
  ASSERT_EQ(unlink(Host("b.zip").c_str()), 0);  // gone
  SetDosAttrib("c.ZiP", "0x22");                // hidden now
  Make("B2.ZIP");                               // not in the snapshot
  ASSERT_EQ(FindNext(rec), kOk);
  EXPECT_EQ(rec.name.str(), "L.ZIP");
  EXPECT_EQ(FindNext(rec), kNoMoreFiles);
}

TEST_F(SearchTest, EachFileIsVisitedOnceWhileTheDirectoryChanges) {
  // The batch rewrites files of the directory while it walks it.
  Names seen;
  SearchRec rec;
  Error e = FindFirst("*.*", kArchive, rec);
  while (e == kOk) {
    seen.push_back(rec.name.str());
    WriteFileBytes(Host("NEW" + std::to_string(seen.size()) + ".TMP"), "");
    if (rec.name.str() != "L.ZIP") {
      ASSERT_EQ(rename(Host(rec.name.str()).c_str(),
                       Host("Z" + std::to_string(seen.size())).c_str()),
                0);
      WriteFileBytes(Host(rec.name.str()), "again");
    }
    e = FindNext(rec);
  }
  EXPECT_EQ(seen,
            (Names{"A.ZIP", "b.zip", "c.ZiP", "L.ZIP", "NOTES.TXT", "README"}));
}

}  // namespace
}  // namespace dos
