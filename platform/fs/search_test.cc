#include "platform/fs/search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/core/dos_text.h"
#include "platform/fs/attributes.h"
#include "platform/fs/drives.h"
#include "platform/fs/paths.h"
#include "tests/dirs_fixture.h"
#include "tests/samba_records.h"
#include "tests/test_util.h"

namespace search {
namespace {

using testing_util::DirsTest;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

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

std::vector<std::string> Search(const std::string& pattern,
                                attributes::AttributeSet attr,
                                dos::Error* end = nullptr) {
  std::vector<std::string> names;
  SearchRec rec;
  dos::Error e = FindFirst(pattern, attr, rec);
  while (e == dos::kOk) {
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
    // A link to another user's file is passed by, as if it were not there.
    Make("SUBDIR/THEIRS", "12345");
    ASSERT_EQ(chown(Host("SUBDIR/THEIRS").c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink("SUBDIR/THEIRS", Host("O.ZIP").c_str()), 0);
  }
};

TEST_F(SearchTest, AttributeFilterAndNameRules) {
  constexpr attributes::AttributeSet kAll =
      attributes::kHidden | attributes::kSystem | attributes::kDirectory |
      attributes::kArchive;
  struct Case {
    const char* pattern;
    attributes::AttributeSet attr;
    Names names;
  } cases[] = {
      {"*.ZIP", attributes::kArchive, {"A.ZIP", "b.zip", "c.ZiP", "L.ZIP"}},
      {"*.zip",
       attributes::kHidden,
       {"A.ZIP", "b.zip", "c.ZiP", "H.ZIP", "L.ZIP"}},
      {"*.ZIP",
       kAll,
       {"A.ZIP", "b.zip", "c.ZiP", "DIR.ZIP", "H.ZIP", "L.ZIP", "S.ZIP"}},
      {"*", attributes::kArchive, {"README"}},
      {"*", attributes::kDirectory, {"README", "SUBDIR"}},
      {"*.*",
       attributes::kArchive,
       {"A.ZIP", "b.zip", "c.ZiP", "L.ZIP", "NOTES.TXT", "README"}},
      {"?.ZIP",
       attributes::kSystem,
       {"A.ZIP", "b.zip", "c.ZiP", "L.ZIP", "S.ZIP"}},
      {"README", {}, {"README"}},
      {"longfile.zip", kAll, {}},
      {"C:*.TXT", attributes::kArchive, {"NOTES.TXT"}},
  };
  for (const Case& c : cases) {
    dos::Error end = dos::kOk;
    EXPECT_EQ(Search(c.pattern, c.attr, &end), c.names)
        << c.pattern << " attr " << int(c.attr.Byte());
    EXPECT_EQ(end, dos::kNoMoreFiles) << c.pattern;
  }
}

// A catalog that a Samba client touched (`setmode DESCRIPT.ION +a` on the
// hidden one) carries Samba's binary record, which says hidden and archive:
// the batch's search passes it by, as it passes the text form by.
TEST_F(SearchTest, SambaRecordSayingHiddenKeepsTheCatalogOutOfTheSearch) {
  std::string archive_only = testing_util::kSambaHiddenArchive;
  archive_only[12] = '\x20';
  Make("DESCRIPT.ION", "A.ZIP a\r\n");
  Make("OTHER.ION", "");
  SetDosAttrib("DESCRIPT.ION", testing_util::kSambaHiddenArchive);
  SetDosAttrib("OTHER.ION", archive_only);
  EXPECT_EQ(Search("*.ION", attributes::kArchive), Names{"OTHER.ION"});
  SearchRec rec;
  ASSERT_EQ(FindFirst("DESCRIPT.ION", attributes::kHidden, rec), dos::kOk);
  EXPECT_EQ(rec.attr, attributes::kHidden | attributes::kArchive);
}

TEST_F(SearchTest, ReportsAttributesAndSize) {
  SearchRec rec;
  ASSERT_EQ(FindFirst("H.ZIP", attributes::kHidden, rec), dos::kOk);
  EXPECT_EQ(rec.name.str(), "H.ZIP");
  EXPECT_EQ(rec.attr, attributes::kHidden | attributes::kArchive);
  EXPECT_EQ(rec.size, 5);
  ASSERT_EQ(FindFirst("SUBDIR", attributes::kDirectory, rec), dos::kOk);
  EXPECT_EQ(rec.attr, attributes::kDirectory);
  ASSERT_EQ(chmod(Host("A.ZIP").c_str(), 0444), 0);
  ASSERT_EQ(FindFirst("A.ZIP", {}, rec), dos::kOk);
  EXPECT_EQ(rec.attr, attributes::kReadOnly | attributes::kArchive);
  EXPECT_EQ(FindNext(rec), dos::kNoMoreFiles);
  EXPECT_EQ(FindNext(rec), dos::kNoMoreFiles);
}

TEST_F(SearchTest, PatternsCarryDirectoryAndDrive) {
  MakeDir("SUBDIR/Inner");
  Make("SUBDIR/X.ZIP");
  Make("SUBDIR/Inner/Y.ZIP");
  TempDir d_root;
  WriteFileBytes(d_root / "ON_D.ZIP", "");
  drives::MapDrive('D', d_root.path());
  const std::string here = paths::DosFormOf(dir_.path());
  struct Case {
    std::string pattern;
    Names names;
    dos::Error end;
  } cases[] = {
      {"subdir\\*.zip", {"X.ZIP"}, dos::kNoMoreFiles},
      {"SUBDIR/INNER/*.*", {"Y.ZIP"}, dos::kNoMoreFiles},
      {here + "\\SUBDIR\\*.ZIP", {"X.ZIP"}, dos::kNoMoreFiles},
      {"C:" + here.substr(2) + "\\SUBDIR\\INNER\\Y.ZIP",
       {"Y.ZIP"},
       dos::kNoMoreFiles},
      {"D:*.ZIP", {"ON_D.ZIP"}, dos::kNoMoreFiles},
      {"D:\\*.*", {"ON_D.ZIP"}, dos::kNoMoreFiles},
      {"SUBDIR\\", {}, dos::kNoMoreFiles},
      {"NOPE\\*.*", {}, dos::kPathNotFound},
      {"README\\*.*", {}, dos::kPathNotFound},
      {"Q:*.*", {}, dos::kPathNotFound},
  };
  for (const Case& c : cases) {
    dos::Error end = dos::kOk;
    EXPECT_EQ(Search(c.pattern, attributes::kArchive, &end), c.names)
        << c.pattern;
    EXPECT_EQ(end, c.end) << c.pattern;
  }
}

TEST_F(SearchTest, SortedByUpperCasedName) {
  TempDir other;
  for (const char* name : {"b", "A", "C", "a_", "_z", "0", "Ab.x", "AB"}) {
    WriteFileBytes(other / name, "");
  }
  EXPECT_EQ(
      Search(paths::DosFormOf(other.path()) + "\\*.*", attributes::kArchive),
      (Names{"0", "A", "AB", "Ab.x", "a_", "b", "C", "_z"}));
}

TEST_F(SearchTest, FindNextSkipsWhatVanishedOrNoLongerMatches) {
  SearchRec rec;
  ASSERT_EQ(FindFirst("*.ZIP", attributes::kArchive, rec), dos::kOk);
  EXPECT_EQ(rec.name.str(), "A.ZIP");
  ASSERT_EQ(unlink(Host("b.zip").c_str()), 0);  // gone
  SetDosAttrib("c.ZiP", "0x22");                // hidden now
  Make("B2.ZIP");                               // not in the snapshot
  ASSERT_EQ(FindNext(rec), dos::kOk);
  EXPECT_EQ(rec.name.str(), "L.ZIP");
  EXPECT_EQ(FindNext(rec), dos::kNoMoreFiles);
}

// What FindNext found is looked at again as it is now: hidden since, or
// visible again, whether the file was changed long before the first look
// (its attributes are then read once while nothing changes) or just now.
TEST_F(SearchTest, LookAgainSeesAChangeSinceFindNextFoundIt) {
  Make("NEW1.ZIP");
  Make("NEW2.ZIP");
  // Changed long before they are found: their change time tells.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Make("NEW3.ZIP");
  Make("NEW4.ZIP");
  SearchRec rec;
  ASSERT_EQ(FindFirst("NEW?.ZIP", attributes::kArchive, rec), dos::kOk);
  for (int found = 1; found < 4; ++found) ASSERT_EQ(FindNext(rec), dos::kOk);
  ASSERT_EQ(rec.name.str(), "NEW4.ZIP");
  for (const char* name : {"NEW1.ZIP", "NEW2.ZIP", "NEW3.ZIP", "NEW4.ZIP"}) {
    EXPECT_EQ(LookAgain(rec, name), dos::kOk) << name;
  }
  SetDosAttrib("NEW1.ZIP", "0x22");
  SetDosAttrib("NEW3.ZIP", "0x22");
  bool ambiguous = false;
  EXPECT_EQ(LookAgain(rec, "NEW1.ZIP"), dos::kFileNotFound);
  EXPECT_EQ(LookAgain(rec, "NEW3.ZIP", ambiguous), dos::kFileNotFound);
  EXPECT_EQ(LookAgain(rec, "NEW4.ZIP", ambiguous), dos::kOk);
  // Visible again, with the same bytes as before.
  SetDosAttrib("NEW1.ZIP", "0x20");
  EXPECT_EQ(LookAgain(rec, "NEW1.ZIP"), dos::kOk);
}

TEST_F(SearchTest, EachFileIsVisitedOnceWhileTheDirectoryChanges) {
  // The batch rewrites files of the directory while it walks it.
  Names seen;
  SearchRec rec;
  dos::Error e = FindFirst("*.*", attributes::kArchive, rec);
  while (e == dos::kOk) {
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

// --- One DOS name
// -------------------------------------------------------------

// The code page 437 letters DOS takes for one, beside ASCII case: the
// catalog's seven (e diaeresis with E acute, and the cent sign with the
// yen sign, as it has them) and three more of DOS's own.
TEST(DosNames, SameNameFoldsTheCataloguesPairsAndDosCountryPairs) {
  const std::vector<std::vector<unsigned char>> kOneName = {
      {0x81, 0x9A}, {0x82, 0x89, 0x90}, {0x84, 0x8E},
      {0x86, 0x8F}, {0x87, 0x80},       {0x91, 0x92},
      {0x94, 0x99}, {0x9B, 0x9D},       {0xA4, 0xA5}};
  std::vector<int> cls(256, -1);
  for (int c = 0; c < 256; ++c) cls[c] = c;
  for (int c = 'a'; c <= 'z'; ++c) cls[c] = c - 'a' + 'A';
  for (const auto& group : kOneName) {
    for (unsigned char c : group) cls[c] = group.front() + 1000;
  }
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char x = static_cast<char>(a);
      const char y = static_cast<char>(b);
      EXPECT_EQ(dos_text::SameNameChar(x) == dos_text::SameNameChar(y),
                cls[a] == cls[b])
          << a << " " << b;
      // Two names the catalog takes for one are always one DOS name.
      if (dos_text::UpCaseNameChar(x) == dos_text::UpCaseNameChar(y)) {
        EXPECT_EQ(dos_text::SameNameChar(x), dos_text::SameNameChar(y))
            << a << " " << b;
      }
    }
  }
  EXPECT_TRUE(dos_text::SameDosName("report.zip", "REPORT.ZIP"));
  EXPECT_TRUE(dos_text::SameDosName("\x81.ZIP", "\x9A.zip"));
  EXPECT_FALSE(dos_text::SameDosName("REPORT.ZIP", "REPORT.ZI"));
  EXPECT_FALSE(dos_text::SameDosName("\x83.ZIP", "A.ZIP"));
}

struct Found {
  std::string name;
  bool ambiguous;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.name << (f.ambiguous ? " (ambiguous)" : "");
}

std::vector<Found> SearchMarks(const std::string& pattern) {
  std::vector<Found> found;
  SearchRec rec;
  dos::Error e = FindFirst(pattern, attributes::kArchive, rec);
  while (e == dos::kOk) {
    found.push_back({rec.name.str(), rec.ambiguous});
    e = FindNext(rec);
  }
  return found;
}

class TwinsTest : public DirsTest {
 protected:
  void SetUp() override {
    DirsTest::SetUp();
    // U diaeresis capital and small before X.ZIP: one DOS name.
    const std::string upper_ux = std::string(1, '\x9A') + "X.ZIP";
    const std::string lower_ux = std::string(1, '\x81') + "X.ZIP";
    for (const std::string& name : std::vector<std::string>{
             "report.zip", "REPORT.ZIP", "Report.Zip", upper_ux, lower_ux,
             "CAF\x82.ZIP", "CAF\x90.ZIP", "\x9B.ZIP", "\x9D.ZIP", "\x83.ZIP",
             "A.ZIP", "OTHER.ZIP"}) {
      Make(name, name);
    }
  }
};

TEST_F(TwinsTest, NamesOfOneDosNameAreNeighboursAndEachIsMarked) {
  // A link of the owner's to the file of the same name is that file: no
  // twin.  A link of another user's is not there for the search.
  Make("GAME.ZIP", "game");
  ASSERT_EQ(symlink("GAME.ZIP", Host("game.zip").c_str()), 0);
  ASSERT_EQ(symlink("OTHER.ZIP", Host("other.zip").c_str()), 0);
  ASSERT_EQ(lchown(Host("other.zip").c_str(), 65534, 65534), 0);
  EXPECT_EQ(SearchMarks("*.ZIP"), (std::vector<Found>{
                                      {"A.ZIP", false},
                                      {"CAF\x82.ZIP", true},
                                      {"CAF\x90.ZIP", true},
                                      {"GAME.ZIP", false},
                                      {"game.zip", false},
                                      {"OTHER.ZIP", false},
                                      {"REPORT.ZIP", true},
                                      {"Report.Zip", true},
                                      {"report.zip", true},
                                      {"\x83.ZIP", false},
                                      {"\x81"
                                       "X.ZIP",
                                       true},
                                      {"\x9A"
                                       "X.ZIP",
                                       true},
                                      {"\x9B.ZIP", true},
                                      {"\x9D.ZIP", true},
                                  }));
}

TEST_F(TwinsTest, AmbiguityIsLookedAtWhenANameIsFound) {
  SearchRec rec;
  ASSERT_EQ(FindFirst("*.ZIP", attributes::kArchive, rec), dos::kOk);
  ASSERT_EQ(rec.name.str(), "A.ZIP");
  // Gone since the snapshot, or hidden now: no twin any more.
  ASSERT_EQ(unlink(Host("CAF\x82.ZIP").c_str()), 0);
  SetDosAttrib("Report.Zip", "0x22");
  ASSERT_EQ(unlink(Host("report.zip").c_str()), 0);
  // Not in the snapshot: no twin either.
  Make("a.zip");
  Make("other.zip");
  ASSERT_EQ(FindNext(rec), dos::kOk);
  EXPECT_EQ(rec.name.str(), "CAF\x90.ZIP");
  EXPECT_FALSE(rec.ambiguous);
  ASSERT_EQ(FindNext(rec), dos::kOk);
  EXPECT_EQ(rec.name.str(), "OTHER.ZIP");
  EXPECT_FALSE(rec.ambiguous);
  ASSERT_EQ(FindNext(rec), dos::kOk);
  EXPECT_EQ(rec.name.str(), "REPORT.ZIP");
  EXPECT_FALSE(rec.ambiguous);
  // Back again by the time the next one of the name is found.
  Make("report.zip");
  ASSERT_EQ(FindNext(rec), dos::kOk);
  EXPECT_EQ(rec.name.str(), "report.zip");
  EXPECT_TRUE(rec.ambiguous);
}

TEST_F(TwinsTest, LookAgainSaysWhetherANameIsAmbiguousNow) {
  SearchRec rec;
  ASSERT_EQ(FindFirst("*.ZIP", attributes::kArchive, rec), dos::kOk);
  bool ambiguous = false;
  EXPECT_EQ(LookAgain(rec, "REPORT.ZIP", ambiguous), dos::kOk);
  EXPECT_TRUE(ambiguous);
  EXPECT_EQ(LookAgain(rec, "OTHER.ZIP", ambiguous), dos::kOk);
  EXPECT_FALSE(ambiguous);
  ASSERT_EQ(unlink(Host("report.zip").c_str()), 0);
  EXPECT_EQ(LookAgain(rec, "report.zip", ambiguous), dos::kFileNotFound);
  EXPECT_FALSE(ambiguous);
  EXPECT_EQ(LookAgain(rec, "REPORT.ZIP", ambiguous), dos::kOk);
  EXPECT_TRUE(ambiguous);  // Report.Zip is still there
  ASSERT_EQ(unlink(Host("Report.Zip").c_str()), 0);
  EXPECT_EQ(LookAgain(rec, "REPORT.ZIP", ambiguous), dos::kOk);
  EXPECT_FALSE(ambiguous);
  ASSERT_EQ(unlink(Host("\x81X.ZIP").c_str()), 0);
  EXPECT_EQ(LookAgain(rec, "\x9AX.ZIP", ambiguous), dos::kOk);
  EXPECT_FALSE(ambiguous);
  Make("\x81X.ZIP");
  EXPECT_EQ(LookAgain(rec, "\x9AX.ZIP", ambiguous), dos::kOk);
  EXPECT_TRUE(ambiguous);
  // A name the snapshot does not hold has no twins of its.
  Make("NEW.ZIP");
  EXPECT_EQ(LookAgain(rec, "NEW.ZIP", ambiguous), dos::kOk);
  EXPECT_FALSE(ambiguous);
}

// --- The long-name search
// ------------------------------------------------------

TEST(LongNames, PatternsMatchAsWindowsMatchesLongNames) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"My Game.zip", "*.ZIP", true},
      {"A.B.ZIP", "*.ZIP", true},
      {"Long-Name-Utility-v2.zip", "*.zip", true},
      {"game.Zip", "*.ZIP", true},
      {"A.ZIP.TXT", "*.ZIP", false},  // `*.` stops at the last full stop
      {"game.zipx", "*.ZIP", false},  // the long name alone is matched
      {"README", "*.*", true},        // `*.*` is `*`
      {"A.B.C", "*.*", true},
      {"A.B.C", "*", true},    // `*` is every name, not the FCB's
      {"README", "*.", true},  // `*.`: names without a full stop
      {"A.ZIP", "*.", false},
      {"GAME", "GAME.*", true},  // `.*` matches the name's end too
      {"GAME.ZIP", "GAME.*", true},
      {"GAME.TAR.GZ", "GAME.*", true},
      {"GAMES", "GAME.*", false},
      {"A.ZIP", "??.ZIP", true},  // `?` before a full stop: one or none
      {"AB.ZIP", "??.ZIP", true},
      {"ABC.ZIP", "??.ZIP", false},
      {"AB", "A?", true},
      {"A", "A?", true},
      {"ABC", "A?", false},
      {"A.C", "A?C", true},  // elsewhere `?` is any one character
      {"AC", "A?C", false},
      {"ninechars.zip", "NINECHARS.ZIP", true},
      {"ninechars.zip", "nine*.zip", true},
      {"ninechars.zip", "*chars*", true},
      {"ninechars.zip", "*x*", false},
      {"\xE4 b.zip", "\xC4 B.ZIP", false},  // only ASCII case is ignored
      {"A.ZIP", "", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
       "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", false},  // no blow-up
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesLongPattern(c.name, c.pattern), c.match)
        << c.name << " ~ " << c.pattern;
  }
}

TEST(LongNames, SearchNamesAreTheNamesADosOrWindowsNameCanBe) {
  struct Case {
    const char* name;
    bool seen;
  } cases[] = {
      {"GAME.ZIP", true},
      {"My Game.zip", true},
      {"A.B.ZIP", true},
      {"ninechars.zip", true},
      {" lead and trail .zip ", true},
      {"caf\xC3\xA9 long name.zip", true},  // bytes from 80h on as they are
      {"a+b,c;d=e[1].zip", true},
      {".bashrc", false},
      {".hidden.zip", false},
      {"notepull-extract-k3x9qa", false},
      {"notepull-extract", false},
      {"line\nbreak.zip", false},
      {"carriage\rreturn.zip", false},
      {"tab\there.zip", false},
      {"delete\x7F-long.zip", false},
      {"A\x7F.ZIP", true},  // an 8.3 name, seen as before
      {"say \"hi\".zip", false},
      {"back\\slash.zip", false},
      {"C:drive.zip", false},
      {"star*.zip", false},
      {"what?.zip", false},
      {"a<b>.zip", false},
      {"pipe|.zip", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLongSearchName(c.name), c.seen) << c.name;
  }
}

TEST(LongNames, ShortAliasIsTheFirstOfDos7) {
  struct Case {
    const char* name;
    const char* alias;
  } cases[] = {
      {"GAME.ZIP", "GAME.ZIP"},  // an 8.3 name is itself
      {"game.zip", "game.zip"},
      {"My Game.zip", "MYGAME~1.ZIP"},
      {"Long-Name-Utility-v2.zip", "LONG-N~1.ZIP"},
      {"A.B.ZIP", "AB~1.ZIP"},
      {"ninechars.zip", "NINECH~1.ZIP"},
      {"x.tar.gz", "XTAR~1.GZ"},
      {"a+b.arj", "A_B~1.ARJ"},
      {"   .zip", "_~1.ZIP"},
      {"noextension-at-all", "NOEXTE~1"},
      {"game.zipx", "GAME~1.ZIP"},
  };
  for (const Case& c : cases) {
    const std::string alias = ShortAlias(c.name);
    EXPECT_EQ(alias, c.alias) << c.name;
    EXPECT_TRUE(IsDosName(alias)) << alias;
  }
}

class LongSearchTest : public DirsTest {
 protected:
  std::vector<Found> LongSearch(const std::string& pattern,
                                attributes::AttributeSet attr, SearchRec& rec) {
    std::vector<Found> found;
    dos::Error e = FindFirst(pattern, attr, rec, NameForm::kLong);
    while (e == dos::kOk) {
      found.push_back({rec.name.str(), rec.ambiguous});
      e = FindNext(rec);
    }
    EXPECT_EQ(e, dos::kNoMoreFiles) << pattern;
    return found;
  }
};

TEST_F(LongSearchTest, SeesLongNamesSortedWithTwinsMarked) {
  for (const char* name :
       {"Long-Name-Utility-v2.zip", "MY GAME.ZIP", "My Game.zip", "A.B.ZIP",
        "ninechars.zip", "GAME.ZIP", "game.zipx", ".hidden.zip", "line\nb.zip",
        "quote\".zip", "back\\slash.zip", "README"}) {
    Make(name, name);
  }
  MakeDir("notepull-extract-k3x9qa");
  MakeDir("Folder.zip");
  MakeFifo("pipe.zip");
  SearchRec rec;
  EXPECT_EQ(LongSearch("*.ZIP", attributes::kArchive, rec),
            (std::vector<Found>{{"A.B.ZIP", false},
                                {"GAME.ZIP", false},
                                {"Long-Name-Utility-v2.zip", false},
                                {"MY GAME.ZIP", true},
                                {"My Game.zip", true},
                                {"ninechars.zip", false}}));
  // The fifo is in the snapshot (a directory entry like any other) and
  // passed by when its turn comes; the names no DOS name can be are not.
  EXPECT_EQ(rec.Total(), 7u);
  EXPECT_EQ(rec.Unnameable(), 3u);
  std::vector<std::string> names(rec.Names().begin(), rec.Names().end());
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "A.B.ZIP", "GAME.ZIP", "Long-Name-Utility-v2.zip",
                "MY GAME.ZIP", "My Game.zip", "ninechars.zip", "pipe.zip"}));
  // Directories, when admitted, but never an extraction directory.
  EXPECT_EQ(LongSearch("*", attributes::kDirectory, rec).size(), 9u);
  bool ambiguous = false;
  EXPECT_EQ(LookAgain(rec, "MY GAME.ZIP", ambiguous), dos::kOk);
  EXPECT_TRUE(ambiguous);
  EXPECT_EQ(LookAgain(rec, "Folder.zip", ambiguous), dos::kOk);
  EXPECT_FALSE(ambiguous);
  ASSERT_EQ(unlink(Host("My Game.zip").c_str()), 0);
  EXPECT_EQ(LookAgain(rec, "My Game.zip", ambiguous), dos::kFileNotFound);
  EXPECT_EQ(LookAgain(rec, "MY GAME.ZIP", ambiguous), dos::kOk);
  EXPECT_FALSE(ambiguous);
  // The 8.3 search sees none of the long names, as before.
  EXPECT_EQ(Search("*.ZIP", attributes::kArchive), Names{"GAME.ZIP"});
}

TEST_F(LongSearchTest, ANameGoneSinceTheSnapshotIsPassedAndCounted) {
  for (const char* name : {"a long one.zip", "b long one.zip", "C.ZIP"}) {
    Make(name);
  }
  SearchRec rec;
  ASSERT_EQ(FindFirst("*.zip", attributes::kArchive, rec, NameForm::kLong),
            dos::kOk);
  EXPECT_EQ(rec.name.str(), "a long one.zip");
  ASSERT_EQ(unlink(Host("b long one.zip").c_str()), 0);
  ASSERT_EQ(FindNext(rec), dos::kOk);
  EXPECT_EQ(rec.name.str(), "C.ZIP");
  EXPECT_EQ(rec.Number(), 3u);
  EXPECT_EQ(rec.Total(), 3u);
  EXPECT_EQ(FindNext(rec), dos::kNoMoreFiles);
}

}  // namespace
}  // namespace search
