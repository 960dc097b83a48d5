/*
 * Checks name matching, line lookup, line removal and the repair of half-written appends. The name
 * functions are tested straight from tables; the rest works on catalog files that a fixture
 * writes, runs one operation on and compares whole afterwards. Several tests join lookup and
 * removal, because the number the lookup returns is what the removal cuts. Failures that end the
 * program run through RunAsProgram, which hands back the exit code and the lines shown. The append
 * tests plant a note file or kill a forked writer, then look at what the repair leaves.
 */
#include "catalog/catalog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/append_note.h"
#include "catalog/catalog.h"
#include "catalog/catalog_append.h"
#include "catalog/line_scan.h"
#include "platform/fs/attributes.h"
#include "tests/catalog_lines.h"
#include "tests/catalog_test_util.h"

namespace {

using testing_util::PathExists;

// --- UpCaseName and EntryName ------------------------------------------------

// The names /NEW passes by: found whatever order they came in, each as a
// whole name, and none over 255 bytes kept.
TEST(NameSetTest, FindsEachWholeNameItHolds) {
  catalog::NameSet names;
  for (const char* name :
       {"NP2.ZIP", "MY GAME.ZIP", "A", "NP1.ZIP", "A", "\201BER.ARJ", ""}) {
    names.insert(name);
  }
  names.insert(std::string(255, 'L'));
  // One byte over the limit; it is asked for again below, to show that it was dropped.
  names.insert(std::string(256, 'M'));
  names.Seal();
  // Seven names from the loop and the one of 255 bytes make 8: the second "A" is counted again,
  // the name of 256 bytes is not.
  EXPECT_EQ(names.size(), 8u);
  // The hex escape stands in a literal of its own because B and E are hex digits and would be read
  // into it. The octal \201 above takes three digits at most and gives the same byte.
  for (const std::string& name :
       {std::string("NP1.ZIP"), std::string("NP2.ZIP"),
        std::string("MY GAME.ZIP"), std::string("A"),
        std::string("\x81"
                    "BER.ARJ"),
        std::string(), std::string(255, 'L')}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  // Near misses: the head of a held name, a held name with one letter more, the part before a
  // blank, and 254 of the 255 L's.
  for (const std::string& name :
       {std::string("NP1"), std::string("NP1.ZIPX"), std::string("MY"),
        std::string("B"), std::string(256, 'M'), std::string(254, 'L')}) {
    EXPECT_FALSE(names.contains(name)) << name;
  }
  // A set that was never filled or sealed must still answer.
  EXPECT_FALSE(catalog::NameSet{}.contains("A"));
}

TEST(UpCaseNameTest, MapsAsciiLettersAndSevenHighCodes) {
  struct Case {
    std::string in, out;
  };
  // The high codes move by no common step: 0x81 goes up by 25 to 0x9a, 0x84 by 10 to 0x8e. They
  // therefore need a mapping of their own, unlike the ASCII letters. 0x82 lies among them and
  // stays.
  const Case kCases[] = {
      {"foo.zip", "FOO.ZIP"},
      {"MiXeD-1_~.a", "MIXED-1_~.A"},
      {"\x81\x89", "\x9a\x90"},
      {"\x81\x84\x86\x89\x91\x94\x9b", "\x9a\x8e\x8f\x90\x92\x99\x9d"},
      {"\x82", "\x82"},
      {"", ""},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(catalog::UpCaseName(c.in), c.out) << c.in;
}

TEST(UpCaseNameTest, LeavesEveryOtherCodeAlone) {
  const std::string kChanging = "\x81\x84\x86\x89\x91\x94\x9b";
  // Of the 256 codes, the 26 small letters and the seven high ones are passed over, so 223 must
  // come back unchanged. Zero is among them, which is why the string is built with a count and not
  // from a C string.
  for (int code = 0; code < 256; ++code) {
    char c = static_cast<char>(code);
    if ((c >= 'a' && c <= 'z') || kChanging.find(c) != std::string::npos) {
      continue;
    }
    EXPECT_EQ(catalog::UpCaseName(std::string(1, c)), std::string(1, c))
        << code;
  }
}

TEST(EntryNameTest, IsWhatStandsBeforeTheFirstBlank) {
  struct Case {
    std::string line, word;
  };
  // Only a space ends a plain name; a tab or 0xff is part of it, and a line with no space, or with
  // one in front, has no name. A quoted name needs a space right after its next quote. In "A"B"
  // desc that quote is followed by B, so the plain rule applies and the quotes stay in the name.
  const Case kCases[] = {
      {"FOO.ZIP Foo utility", "FOO.ZIP"},
      {"FOO.ZIP  two blanks", "FOO.ZIP"},
      {"FOO.ZIP", ""},
      {" FOO.ZIP leading blank", ""},
      {"", ""},
      {"FOO.ZIP\tdesc more", "FOO.ZIP\tdesc"},
      {"FOO.ZIP\xff"
       "desc more",
       "FOO.ZIP\xff"
       "desc"},
      // A name in double quotes runs to the next one, when a blank follows.
      {"\"MY GAME.ZIP\" My game", "MY GAME.ZIP"},
      {"\"GAME.ZIP\" quoted though it holds no blank", "GAME.ZIP"},
      {"\" lead and trail \" x", " lead and trail "},
      {"\"\" empty", ""},
      {"\"MY GAME.ZIP\"", "\"MY"},  // no blank after it: as before
      {"\"MY GAME.ZIP\"x desc", "\"MY"},
      {"\"MY GAME.ZIP no end", "\"MY"},
      {"\"A\"B\" desc", "\"A\"B\""},
      {"GAME.ZIP \"not a name\" x", "GAME.ZIP"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(catalog::EntryName(c.line), c.word) << c.line;
}

TEST(EntryNameFieldTest, QuotesANameThatHoldsABlankOnly) {
  struct Case {
    std::string name, field;
    catalog::NameFit fit;
  };
  const std::string k253(253, 'n');
  // The field is given for names that do not fit as well, so a caller has to ask CatalogNameFit
  // too. A quote in the name is refused even where no quotes are put around it. The two quotes
  // count in the length: 251 letters, a blank and two quotes make 254, which with the blank after
  // the field is 255 and fits; one letter more is too long.
  const Case kCases[] = {
      {"GAME.ZIP", "GAME.ZIP", catalog::NameFit::kFits},
      {"ninechars.zip", "ninechars.zip", catalog::NameFit::kFits},
      {"A.B.ZIP", "A.B.ZIP", catalog::NameFit::kFits},
      {"MY GAME.ZIP", "\"MY GAME.ZIP\"", catalog::NameFit::kFits},
      {" x.zip", "\" x.zip\"", catalog::NameFit::kFits},
      {"caf\xC3\xA9.zip", "caf\xC3\xA9.zip", catalog::NameFit::kFits},
      {"\x81"
       "BER LONG.ZIP",
       "\"\x81"
       "BER LONG.ZIP\"",
       catalog::NameFit::kFits},
      {"line\nbreak.zip", "line\nbreak.zip", catalog::NameFit::kControl},
      {"cr\r.zip", "cr\r.zip", catalog::NameFit::kControl},
      {"del\x7F.zip", "del\x7F.zip", catalog::NameFit::kControl},
      {"say \"hi\".zip", "\"say \"hi\".zip\"", catalog::NameFit::kQuote},
      {"x\"y.zip", "x\"y.zip", catalog::NameFit::kQuote},
      // The name and its blank within the 255 characters of a line.
      {std::string(254, 'n'), std::string(254, 'n'), catalog::NameFit::kFits},
      {std::string(255, 'n'), std::string(255, 'n'),
       catalog::NameFit::kTooLong},
      {k253.substr(0, 251) + " ", "\"" + k253.substr(0, 251) + " \"",
       catalog::NameFit::kFits},
      {k253.substr(0, 252) + " ", "\"" + k253.substr(0, 252) + " \"",
       catalog::NameFit::kTooLong},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(catalog::EntryNameField(c.name), c.field) << c.name;
    EXPECT_EQ(catalog::CatalogNameFit(c.name), c.fit) << c.name;
    // Every name that fits is read back from its entry as it was written.
    if (c.fit == catalog::NameFit::kFits) {
      // The blank before the added word is needed: without one after the field, EntryName finds no
      // name.
      EXPECT_EQ(catalog::EntryName(c.field + " text"), c.name) << c.name;
    }
  }
}

// --- FindEntryLine
// -------------------------------------------------------------

using CatalogTest = CatalogDirTest;

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST_F(CatalogTest, FindEntryLineWithoutCatalogIsZero) {
  EXPECT_EQ(FindEntryLine("FOO.ZIP"), 0);
  // A lookup must not create the catalog it did not find.
  EXPECT_FALSE(Exists(std::string(catalog::kCatalogFile)));
}

TEST_F(CatalogTest, FindEntryLineCases) {
  struct Case {
    const char* what;
    std::string catalog;
    std::string name;
    std::uint16_t line;
  };
  // Six characters and 767 bytes of 0xff make 773. Since 0xff is no blank, the name still ends at
  // the space after X.ZIP.
  const std::string k773 = "X.ZIP " + Repeat('\xff', 767);
  // The blank after 300 letters lies past the first 255 characters, so such a line has no name to
  // match, yet it still counts as a line for those after it.
  const std::string k300 = Repeat('A', 300);
  const Case kCases[] = {
      {"case ignored", "FOO.ZIP Foo\r\n", "foo.zip", 1},
      {"longer name", "FOO.ZIPX one\r\nFOO.ZIP two\r\n", "FOO.ZIP", 2},
      {"no blank", "FOO.ZIP\r\nFOO.ZIP two\r\n", "FOO.ZIP", 2},
      {"first of two", "A.ZIP a\r\nFOO.ZIP 1\r\nFOO.ZIP 2\r\n", "FOO.ZIP", 2},
      {"leading blank", " FOO.ZIP lead\r\n", "FOO.ZIP", 0},
      {"tab", "FOO.ZIP\tdesc\r\n", "FOO.ZIP", 0},
      {"255",
       "FOO.ZIP\xff"
       "desc\r\n",
       "FOO.ZIP", 0},
      {"high codes",
       "\x81"
       "BER.ZIP x\r\n",
       "\x9a"
       "ber.zip",
       1},
      {"bare CR", "A.ZIP a\rFOO.ZIP b\r", "FOO.ZIP", 2},
      {"bare LF", "A.ZIP a\nFOO.ZIP b\r\n", "FOO.ZIP", 2},
      {"mixed ends", "A a\rB b\nC c\r\r\nFOO.ZIP d", "foo.zip", 5},
      {"Ctrl-Z",
       "A.ZIP a\r\n\x1a"
       "FOO.ZIP b\r\n",
       "FOO.ZIP", 0},
      {"773 before", k773 + "\r\nFOO.ZIP b\r\n", "FOO.ZIP", 2},
      {"773 itself", "A.ZIP a\r\n" + k773 + "\r\n", "x.zip", 2},
      {"blank past 255", k300 + " x\r\nFOO.ZIP b\r\n", k300, 0},
      {"after long", k300 + " x\r\nFOO.ZIP b\r\n", "FOO.ZIP", 2},
      {"empty name", "FOO.ZIP\r\n", "", 0},
      {"quoted", "A.ZIP a\r\n\"MY GAME.ZIP\" b\r\n", "my game.zip", 2},
      {"quoted 8.3", "\"FOO.ZIP\" a\r\nFOO.ZIP b\r\n", "foo.zip", 1},
      {"unquoted long", "ninechars.zip a\r\n", "NINECHARS.ZIP", 1},
      {"not at the start", "X \"MY GAME.ZIP\" b\r\n", "MY GAME.ZIP", 0},
      {"no blank after", "\"MY GAME.ZIP\"b\r\n", "MY GAME.ZIP", 0},
      {"quoted past 255", "\"" + k300 + " x\" b\r\n", k300 + " x", 0},
  };
  for (const Case& c : kCases) {
    SetCatalog(c.catalog);
    EXPECT_EQ(FindEntryLine(c.name), c.line) << c.what;
  }
}

// --- LineOffset
// ---------------------------------------------------------------

TEST_F(CatalogTest, LineOffsetCases) {
  EXPECT_EQ(LineOffset(2), 0) << "no catalog";
  SetCatalog("A\r\nBB\r\nCCC");
  const std::pair<std::uint16_t, std::int32_t> kCases[] = {
      {0, 0}, {1, 0}, {2, 3}, {3, 7}, {4, 0}, {100, 0}};
  for (auto [line, offset] : kCases) EXPECT_EQ(LineOffset(line), offset);

  SetCatalog(Repeat('a', 3000) + "\r\n" + Repeat('b', 2046) + "\r\nC\r\n");
  EXPECT_EQ(LineOffset(2), 3002);
  EXPECT_EQ(LineOffset(3), 5050);
  EXPECT_EQ(LineOffset(4), 5053);
}

// --- DeleteLine
// -----------------------------------------------------------------

struct CutCase {
  const char* what;
  std::string before;
  // Counted from 1; 0 and numbers past the last line are used for cases where nothing may go.
  std::uint16_t line;
  std::string after;
};

// Runs a table of removals, writing the catalog anew for each case so that none depends on what
// the one before it left.
class DeleteLineTest : public CatalogDirTest {
 protected:
  void ExpectCuts(const std::vector<CutCase>& cases) {
    for (const CutCase& c : cases) {
      SetCatalog(c.before);
      DeleteLine(c.line);
      EXPECT_EQ(Catalog(), c.after) << c.what;
      // No copy may stay behind, whether the case cut a line or left the catalog as it was.
      EXPECT_FALSE(Exists(std::string(catalog::kCatalogTempFile))) << c.what;
    }
  }
};

TEST_F(DeleteLineTest, RemovesOneLineWithItsEnd) {
  const std::string kAbc = "A.ZIP a\r\nB.ZIP b\r\nC.ZIP c\r\n";
  ExpectCuts({
      {"first", kAbc, 1, "B.ZIP b\r\nC.ZIP c\r\n"},
      {"middle", kAbc, 2, "A.ZIP a\r\nC.ZIP c\r\n"},
      {"last", kAbc, 3, "A.ZIP a\r\nB.ZIP b\r\n"},
      {"last without end", "A.ZIP a\r\nB.ZIP b", 2, "A.ZIP a\r\n"},
      {"only line", "A.ZIP a\r\n", 1, ""},
      {"last ends in CR", "A.ZIP a\r\nB.ZIP b\r", 2, "A.ZIP a\r\n"},
      {"Ctrl-Z after it", kAbc + "\x1a", 3, "A.ZIP a\r\nB.ZIP b\r\n\x1a"},
      {"Ctrl-Z inside it", "A.ZIP a\r\nB.ZIP b\x1a\r\n", 2, "A.ZIP a\r\n"},
      {"line 0", kAbc, 0, kAbc},
      {"past the end", kAbc, 4, kAbc},
      {"empty file", "", 1, ""},
  });
}

// Catalogs edited on Linux (LF), on old Macs (CR) or by hand (mixed): every
// kind of line end ends a line, for the lookup as for the removal, and only
// the one line goes.  After a Ctrl-Z the text has ended: no line starts
// there, and a line holding it goes up to its own line end.
TEST_F(DeleteLineTest, EveryKindOfLineEndEndsALine) {
  const std::string kBareCr = "A.ZIP a\rB.ZIP b\rC.ZIP c\r";
  const std::string kLfInside = "A.ZIP a\nB.ZIP b\r\nC.ZIP c\r\n";
  const std::string kCrCrLf = "A.ZIP a\r\r\nB.ZIP b\r\n";
  const std::string kMixed = "A.ZIP a\rB.ZIP b\nC.ZIP c\r\nD.ZIP d\r\n";
  const std::string kZBefore = "A.ZIP a\r\n\x1a\r\nB.ZIP b\r\n";
  const std::string kZAfter =
      "A.ZIP a\r\nB.ZIP b\x1a"
      "C.ZIP c\rD\n";
  const std::string kNoLf = "A.ZIP a\rB.ZIP b";
  ExpectCuts({
      {"bare CR 1", kBareCr, 1, "B.ZIP b\rC.ZIP c\r"},
      {"bare CR 2", kBareCr, 2, "A.ZIP a\rC.ZIP c\r"},
      {"bare CR 3", kBareCr, 3, "A.ZIP a\rB.ZIP b\r"},
      {"no LF 1", kNoLf, 1, "B.ZIP b"},
      {"no LF 2", kNoLf, 2, "A.ZIP a\r"},
      {"LF inside 1", kLfInside, 1, "B.ZIP b\r\nC.ZIP c\r\n"},
      {"LF inside 2", kLfInside, 2, "A.ZIP a\nC.ZIP c\r\n"},
      {"CR CR LF 1", kCrCrLf, 1, "\r\nB.ZIP b\r\n"},
      {"CR CR LF 2", kCrCrLf, 2, "A.ZIP a\rB.ZIP b\r\n"},
      {"mixed 1", kMixed, 1, "B.ZIP b\nC.ZIP c\r\nD.ZIP d\r\n"},
      {"mixed 2", kMixed, 2, "A.ZIP a\rC.ZIP c\r\nD.ZIP d\r\n"},
      {"mixed 3", kMixed, 3, "A.ZIP a\rB.ZIP b\nD.ZIP d\r\n"},
      {"Ctrl-Z before", kZBefore, 3, kZBefore},
      {"line starts with Ctrl-Z", kZBefore, 2, kZBefore},
      {"Ctrl-Z inside", kZAfter, 2, "A.ZIP a\r\nD\n"},
  });
}

// Every removal that FindEntryLine leads to on files with odd line ends cuts
// exactly the line that matched.
TEST_F(CatalogTest, FindThenDeleteOnOddLineEndsCutsOnlyTheMatch) {
  const std::string kFiles[] = {
      "A.ZIP a\rB.ZIP b\rC.ZIP c\r",
      "A.ZIP a\nB.ZIP b\r\nC.ZIP c\r\n",
      "A.ZIP a\r\r\nB.ZIP b\r\nC.ZIP c",
      "A.ZIP a\rB.ZIP b\nC.ZIP c\r\nD.ZIP d\r\n",
      "A.ZIP a\r\nB.ZIP b\x1a\r\nC.ZIP c\r\n",
      "\nA.ZIP a\r\nB.ZIP b\n\r\nC.ZIP c\r",
  };
  for (const std::string& file : kFiles) {
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"}) {
      SetCatalog(file);
      std::uint16_t line = FindEntryLine(name);
      if (line != 0) DeleteLine(line);
      std::string after = Catalog();
      // The name was not found, as for D.ZIP in a file without it or C.ZIP behind a Ctrl-Z, so
      // there is no cut to look at.
      if (after == file) continue;
      // What went is one whole line, starting with the name.
      std::size_t head = 0;
      while (head < after.size() && after[head] == file[head]) ++head;
      // The first differing byte is the start of the cut because the entries begin with different
      // letters; the loss in size is its length. For B.ZIP in the first file, head is 8 and 24 -
      // 16 = 8 bytes went.
      std::string cut = file.substr(head, file.size() - after.size());
      EXPECT_EQ(file.substr(0, head) + file.substr(head + cut.size()), after);
      EXPECT_EQ(cut.rfind(std::string(name) + " ", 0), 0u) << name;
      EXPECT_TRUE(head == 0 || file[head - 1] == '\n' || file[head - 1] == '\r')
          << name;
      // No line end inside it, of either view.
      if (cut.ends_with("\r\n")) {
        // CR LF is taken off as a pair first; taking only the LF would leave a CR that the search
        // below reports as a line end inside the cut.
        cut.resize(cut.size() - 2);
      } else if (cut.ends_with("\r") || cut.ends_with("\n")) {
        cut.pop_back();
      }
      EXPECT_EQ(cut.find_first_of("\r\n"), std::string::npos) << name;
    }
  }
}

TEST_F(CatalogTest, DeleteLineCutsEveryLineOfALargeCatalogExactly) {
  const std::vector<std::string> lines = MixedCatalogLines();
  const std::string all = JoinLines(lines);
  // More than 40960 bytes are required, so that the removals also reach lines far into a file.
  ASSERT_GT(all.size(), 20u * 2048);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    SetCatalog(all);
    std::string name(catalog::EntryName(lines[k]));
    // The lookup returns the first match, so this also holds the list to names that differ: one
    // used twice would give the earlier line.
    ASSERT_EQ(FindEntryLine(name), k + 1) << name;
    DeleteLine(static_cast<std::uint16_t>(k + 1));
    std::vector<std::string> rest = lines;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
    ASSERT_EQ(Catalog(), JoinLines(rest)) << "line " << k + 1;
  }
}

TEST_F(CatalogTest, TwoLinesOfOneNameGoOneAfterTheOther) {
  SetCatalog("FOO.ZIP one\r\nA.ZIP a\r\nfoo.zip two\r\n");
  ASSERT_EQ(FindEntryLine("FOO.ZIP"), 1);
  DeleteLine(1);
  EXPECT_EQ(Catalog(), "A.ZIP a\r\nfoo.zip two\r\n");
  ASSERT_EQ(FindEntryLine("FOO.ZIP"), 2);
  DeleteLine(2);
  EXPECT_EQ(Catalog(), "A.ZIP a\r\n");
  EXPECT_EQ(FindEntryLine("FOO.ZIP"), 0);
}

// A left-over DESCRIPT.@#! of an interrupted run is overwritten.
TEST_F(CatalogTest, DeleteLineOverwritesALeftOverTemporaryFile) {
  // The left-over is far longer than the 9 bytes that will remain, so a copy written over it
  // without emptying it first would show the rest.
  testing_util::WriteFileBytes(dir_ / std::string(catalog::kCatalogTempFile),
                               Repeat('?', 10000));
  SetCatalog("A.ZIP a\r\nB.ZIP b\r\n");
  DeleteLine(1);
  EXPECT_EQ(Catalog(), "B.ZIP b\r\n");
  EXPECT_FALSE(Exists(std::string(catalog::kCatalogTempFile)));
}

TEST_F(CatalogTest, DeleteLineKeepsALowerCaseCatalogName) {
  testing_util::WriteFileBytes(dir_ / "descript.ion", "A.ZIP a\r\nB.ZIP b\r\n");
  ASSERT_EQ(FindEntryLine("b.zip"), 2);
  DeleteLine(2);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(e.path().filename().string());
  }
  // The whole listing is compared: a second catalog in another spelling, or a copy left behind,
  // would make it longer.
  EXPECT_EQ(names, std::vector<std::string>{"descript.ion"});
  EXPECT_EQ(testing_util::ReadFileBytes(dir_ / "descript.ion"), "A.ZIP a\r\n");
}

// Line numbers past 65535 have no 16-bit number; the entry writer's wide
// ones reach them, and never the line a wrapped number would name.
TEST_F(CatalogTest, LinesPastTheSixteenBitRange) {
  const int kLines = 70000;
  std::string all;
  for (int i = 1; i <= kLines; ++i) {
    char line[32];
    // Five digits for every number give all names one width, so none is the head of another and
    // the search for the expected text meets only the line meant.
    std::snprintf(line, sizeof line, "N%05d.TXT x\r\n", i);
    all += line;
  }
  SetCatalog(all);
  EXPECT_EQ(FindEntryLine("N65535.TXT"), 65535);
  // The entry is there, but its number does not fit in 16 bits, so it is told as not found and not
  // as a wrapped number.
  EXPECT_EQ(FindEntryLine("N65536.TXT"), 0);
  ASSERT_EQ(FindCatalogLine("N69999.TXT"), 69999u);
  // Cut down to 16 bits, 69999 would be 4463 and the entry N04463.TXT would go instead.
  RemoveCatalogLine(69999);
  std::string expected = all;
  const std::string kGone = "N69999.TXT x\r\n";
  expected.erase(expected.find(kGone), kGone.size());
  EXPECT_EQ(Catalog(), expected);
}

// --- DeleteLine's failures
// ------------------------------------------------------

// A read-only catalog was found: it is refused with its own error (the
// run-time error), never told as missing.
TEST_F(CatalogTest, ReadOnlyCatalogEndsTheProgramWithItsError) {
  const std::string kBytes = "A.ZIP a\r\nFOO.ZIP b\r\n";
  SetCatalog(kBytes);
  ASSERT_EQ(attributes::SetAttr(catalog::kCatalogFile, attributes::kReadOnly),
            dos::kOk);
  // Reading needs no write access.
  ASSERT_EQ(FindEntryLine("FOO.ZIP"), 2);
  std::vector<std::string> lines;
  int code = RunAsProgram([] { DeleteLine(2); }, &lines);
  EXPECT_EQ(code, dos::kAccessDenied);
  // Nothing may be shown here, above all not the words for a catalog that was not found.
  EXPECT_EQ(lines, std::vector<std::string>{});
  EXPECT_EQ(Catalog(), kBytes);
  EXPECT_FALSE(Exists(std::string(catalog::kCatalogTempFile)));
}

TEST_F(CatalogTest, MissingCatalogEndsTheProgramWithItsError) {
  std::vector<std::string> lines;
  int code = RunAsProgram([] { DeleteLine(1); }, &lines);
  EXPECT_EQ(code, dos::kFileNotFound);
  // The list is compared whole, so the words of another ending following these two would fail it.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Description file not found during DeleteLine.",
                       "Program Terminated."}));
}

TEST_F(CatalogTest, UncreatableTemporaryFileEndsTheProgramWithItsError) {
  const std::string kBytes = "A.ZIP a\r\nB.ZIP b\r\n";
  SetCatalog(kBytes);
  // A directory under the copy's name can be neither created over nor erased as a file, so making
  // the copy fails before the catalog is touched.
  std::filesystem::create_directory(dir_ /
                                    std::string(catalog::kCatalogTempFile));
  std::vector<std::string> lines;
  int code = RunAsProgram([] { DeleteLine(1); }, &lines);
  EXPECT_EQ(code, dos::kAccessDenied);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Error creating temporary file. Program terminated."}));
  EXPECT_EQ(Catalog(), kBytes);
}

// --- An append cut short by a kill -------------------------------------------

// The note an append leaves while it writes: the size before, where the
// text starts, the size after; then the text itself.
void WriteAppendNote(const std::string& note) {
  // The path is relative, so the working directory has to be the fixture's own; the ownership test
  // further down names the same file through dir_.
  testing_util::WriteFileBytes("notepull-append", note);
}

TEST_F(CatalogTest, RepairCutsOnlyAHalfWrittenAppend) {
  const std::string kBefore = "A.ZIP a\r\n";                  // 9 bytes
  const std::string kText = "B.ZIP b\r\nC.ZIP c\r\nD.Z\r\n";  // 23 bytes
  // 9 bytes before, the text from offset 9, and 9 + 23 = 32 bytes after.
  const std::string kNote = "9 9 32\r\n" + kText;
  // For a catalog of 14 bytes that ends in a Ctrl-Z and "junk": those 5 bytes are cut off first,
  // so the text starts at 9 and not at 14.
  const std::string kCutNote = "14 9 32\r\n" + kText;
  const std::string kForeign = "X.ZIP added by a file manager\r\n";
  // What goes is the run of bytes after the text's start that agrees with the note. After 12 bytes
  // of the text a foreign CR LF meets "IP" there, so it stays. After 7 bytes it equals the text's
  // own CR LF, so it goes with the cut part. In the notes with 7 7 30 the text begins with a CR LF
  // of its own: 7 + 2 + 21 = 30.
  struct Case {
    const char* what;
    std::string catalog;
    std::string note;
    std::string after;
  } cases[] = {
      {"cut in the middle", kBefore + kText.substr(0, 12), kNote, kBefore},
      {"cut at the start", kBefore + kText.substr(0, 1), kNote, kBefore},
      {"written whole", kBefore + kText, kNote, kBefore + kText},
      {"not begun", kBefore, kNote, kBefore},
      {"changed since", kBefore + kText + "E.ZIP e\r\n", kNote,
       kBefore + kText + "E.ZIP e\r\n"},
      // Another program appended after the cut text: the cut text goes,
      // their line stays whole, with the line end they put in front of it
      // or without one.
      {"a line added after the cut", kBefore + kText.substr(0, 5) + kForeign,
       kNote, kBefore + kForeign},
      {"a line added after the cut with its line end",
       kBefore + kText.substr(0, 12) + "\r\n" + kForeign, kNote,
       kBefore + "\r\n" + kForeign},
      {"their line end the same as the text's own",
       kBefore + kText.substr(0, 7) + "\r\n" + kForeign, kNote,
       kBefore + kForeign},
      {"lines added after a whole text", kBefore + kText + kForeign, kNote,
       kBefore + kText + kForeign},
      // The append's own line end before its text (the last line had none)
      // stays for a line added without one of its own.
      {"after a line without its end, a line added without one",
       "A.ZIP a\r\nB.Z" + kForeign, "7 7 30\r\n\r\n" + kText.substr(0, 21),
       "A.ZIP a\r\n" + kForeign},
      {"after a line without its end, a line added with one",
       "A.ZIP a\r\nB.Z\r\n" + kForeign, "7 7 30\r\n\r\n" + kText.substr(0, 21),
       "A.ZIP a\r\n" + kForeign},
      {"rewritten since, as long", kBefore + "Z.ZIP zzzzzz\r\n", kNote,
       kBefore + "Z.ZIP zzzzzz\r\n"},
      {"cut at a Ctrl-Z, then half written", kBefore + kText.substr(0, 12),
       kCutNote, kBefore},
      {"Ctrl-Z not cut yet", kBefore + "\x1Ajunk", kCutNote,
       kBefore + "\x1Ajunk"},
      {"a note that makes no sense", kBefore + kText.substr(0, 12), "junk",
       kBefore + kText.substr(0, 12)},
      {"a note without its whole text", kBefore + kText.substr(0, 12),
       "9 9 32\r\n" + kText.substr(0, 12), kBefore + kText.substr(0, 12)},
  };
  for (const Case& c : cases) {
    SetCatalog(c.catalog);
    WriteAppendNote(c.note);
    catalog::RepairInterruptedAppend();
    EXPECT_EQ(Catalog(), c.after) << c.what;
    // The note goes in every case, also where it made no sense or the catalog was left alone; one
    // that stayed could be applied to a later catalog.
    EXPECT_FALSE(Exists("notepull-append")) << c.what;
  }
  // Without a note the catalog is left alone.
  SetCatalog(kBefore + kText.substr(0, 12));
  catalog::RepairInterruptedAppend();
  EXPECT_EQ(Catalog(), kBefore + kText.substr(0, 12));
}

// In a directory others may write to, a note of theirs never has the
// catalog cut.
TEST_F(CatalogTest, RepairIgnoresANoteOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the note away";
  const std::string kHalf = "A.ZIP a\r\nB.ZIP b\r\nC.Z";
  SetCatalog(kHalf);
  // A note that would cut, were it this user's.
  WriteAppendNote("9 9 41\r\nB.ZIP b\r\nC.ZIP c\r\nD.ZIP dddddd\r\n");
  // The note itself is in order: 9 + 32 = 41, and the catalog holds the first 12 bytes of its
  // text. Only the owner is left as a reason for the repair to pass it by.
  ASSERT_EQ(chown((dir_ / "notepull-append").c_str(), 65534, 65534), 0);
  catalog::RepairInterruptedAppend();
  EXPECT_EQ(Catalog(), kHalf);
}

// SIGKILL while a large append is being written leaves its text cut at a
// page; after the repair the catalog holds it whole or not at all, and an
// append that ends leaves no note.
TEST_F(CatalogTest, AnAppendKilledWhileWritingIsWholeOrAbsentAfterRepair) {
  const std::string kBefore = "A.ZIP a\r\n";
  std::string text;
  // At least 32 MiB, so that the write lasts long enough for a kill to fall inside it.
  for (int i = 0; text.size() < (32u << 20); ++i) {
    text += "F" + std::to_string(i) + ".ZIP " + std::string(80, 'x') + "\r\n";
  }
  SetCatalog(kBefore);
  // A small append that runs to its end comes first, to show that the note is gone afterwards
  // without any repair.
  ASSERT_EQ(catalog::AppendToCatalog("B.ZIP b\r\n").error, dos::kOk);
  EXPECT_FALSE(Exists("notepull-append"));

  int cut = 0;
  for (int trial = 0; trial < 6; ++trial) {
    SetCatalog(kBefore);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)catalog::AppendToCatalog(text);
      // The child leaves without running the exit handlers or flushing the buffers it inherited
      // from the test program.
      _exit(0);
    }
    // The note appears before the text is written, so seeing it means the append has begun. The
    // wait is bounded at 100000 sleeps of 20 microseconds, about 2 seconds at the least, in case
    // the child has finished already.
    for (int i = 0; i < 100000 && !Exists("notepull-append"); ++i) {
      testing_util::SleepMicroseconds(20);
    }
    // The kill comes 0 to 10 milliseconds after the note is seen, 2 more in each trial, to meet
    // the write at different places.
    testing_util::SleepMicroseconds(trial * 2000);
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child's end makes sure that nothing more is written while the catalog is
    // read and repaired.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string left = Catalog();
    if (left != kBefore && left != kBefore + text) ++cut;
    catalog::RepairInterruptedAppend();
    const std::string repaired = Catalog();
    // Either outcome is right, since the kill may come before the text, within it or after it; a
    // part of the text is not.
    EXPECT_TRUE(repaired == kBefore || repaired == kBefore + text)
        << "trial " << trial << ": " << repaired.size() << " bytes";
    EXPECT_FALSE(Exists("notepull-append"));
  }
  // Recorded and not required, because timing decides how many kills land within the write; at 0,
  // no trial gave the repair a cut text.
  RecordProperty("appends_left_cut_by_the_kill", cut);
}

}  // namespace
