/*
 * Pins down the exact bytes of catalog entries, from a single escape sequence up to whole runs of
 * the program. The first fixture's tests put FILE_ID.DIZ and an old catalog into a scratch
 * directory, call the entry writer and compare the complete DESCRIPT.ION, so a stray byte anywhere
 * fails. The writer is handed bare names, so that directory has to be the current one. One test
 * kills a forked batch again and again and checks what it left behind. The last fixture drives the
 * real program over a directory and checks its exit code and console lines as well.
 */
#include "catalog/entry_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/line_scan.h"
#include "config/config.h"
#include "driver/run_program.h"
#include "platform/fs/attributes.h"
#include "platform/fs/files.h"
#include "tests/catalog_test_util.h"

namespace {

// The default text each test hands the entry writer: the shipped one
// unless the test sets another.
class EntryWriterTest : public CatalogDirTest {
 protected:
  // Read anew for each test, as GoogleTest builds a fresh fixture every time; a test that assigns
  // its own text does not change what the next one starts with.
  std::string default_text_ = config::LoadedSettings().no_desc_text.str();
};

std::string DizFile() { return std::string(catalog::kDizFile); }

// A large file at once (the kill test reads one after every kill).
std::string ReadWhole(const std::string& path) {
  // Opened at the end, so that tellg() gives the size and the whole file comes in with one read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // A missing file reads as empty too, so a caller that must tell the two apart checks for
  // existence first, as the kill test does.
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  // Without going back to the start, the read would begin at the end of the file and deliver
  // nothing.
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// --- Whole entries, byte by byte -------------------------------------------

TEST_F(EntryWriterTest, TwoLineDizGivesTheNinetyByteLine) {
  testing_util::WriteFileBytes(dir_ / DizFile(),
                               "Foo Utility 2.0\r\nDoes things.\r\n");
  catalog::ProcessDiz("FOO.ZIP", default_text_);
  // 8 characters of name and blank, two segments of 40, and CR LF make 90. "Foo Utility 2.0" has
  // 15 characters and takes 25 of fill; "Does things." has 12 and takes 28. The literal is split
  // before "2.0" because a hex escape swallows every hex digit that follows it.
  const std::string kLine =
      "FOO.ZIP "
      "Foo\xffUtility\xff"
      "2.0" +
      std::string(25, '\xff') + "Does\xffthings." + std::string(28, '\xff') +
      "\r\n";
  ASSERT_EQ(kLine.size(), 90u);
  EXPECT_EQ(Catalog(), kLine);
  // The file is used up by the call; left behind, it would describe the next archive as well.
  EXPECT_FALSE(Exists(DizFile()));
}

TEST_F(EntryWriterTest, ShippedBlockGivesTheDefaultText) {
  // 22 characters of text and 18 blanks fill the same 40 columns as one segment, but these are
  // plain blanks, not character 255.
  const std::string kText = "<No Description Found>" + std::string(18, ' ');
  ASSERT_EQ(default_text_, kText);
  catalog::ReplaceWithDefaultEntry("BAR.TXT", default_text_);
  EXPECT_EQ(Catalog(), "BAR.TXT " + kText + "\r\n");
}

TEST_F(EntryWriterTest, EmptyDefaultTextGivesNameAndBlank) {
  default_text_ = "";
  catalog::ReplaceWithDefaultEntry("BAR.TXT", default_text_);
  // The blank stays even with nothing after it: EntryName finds no name in an unquoted line
  // without a blank, so a later run could not match this entry to its file.
  EXPECT_EQ(Catalog(), "BAR.TXT \r\n");
}

// --- FILE_ID.DIZ into segments -----------------------------------------------

TEST_F(EntryWriterTest, DizLinesBecomeSegments) {
  struct Case {
    const char* what;
    std::string diz;
    std::string description;
  };
  std::string lines25, first19;
  for (int i = 1; i <= 25; ++i) {
    lines25 += "Line " + std::to_string(i) + "\r\n";
    if (i <= 19) {
      first19 += testing_util::DizSegment("Line " + std::to_string(i));
    }
  }
  const std::string k40(40, 'a');
  // The two letters tell the kept part from the rest: a 'c' in the entry would mean that the tail
  // of a long line had spilled into another segment.
  const std::string k300 = std::string(40, 'b') + std::string(260, 'c');
  // A line end closes its line and opens no new one, so "A\r\n" is one segment, while "A\r\n\r\n"
  // is two, the second all fill. A bare CR or LF ends a line just as CR LF does. Ctrl-Z ends the
  // text, even in the middle of a line. Lines of 40 characters or more are expected without
  // DizSegment, as there is nothing left to pad.
  const Case kCases[] = {
      {"empty", "", ""},
      {"starts with Ctrl-Z", "\x1aHidden\r\n", ""},
      {"25 lines", lines25, first19},
      {"40 characters", k40 + "\r\n", k40},
      {"41 characters", k40 + "Z\r\n", k40},
      {"300 characters", k300 + "\r\n", std::string(40, 'b')},
      {"empty line inside", "A\r\n\r\nB\r\n",
       testing_util::DizSegment("A") + testing_util::DizSegment("") +
           testing_util::DizSegment("B")},
      {"ends with CR LF", "A\r\n", testing_util::DizSegment("A")},
      {"empty line after", "A\r\n\r\n",
       testing_util::DizSegment("A") + testing_util::DizSegment("")},
      {"no end on the last line", "A\r\nB",
       testing_util::DizSegment("A") + testing_util::DizSegment("B")},
      {"Ctrl-Z inside",
       "A\r\nB\x1a"
       "C\r\nD\r\n",
       testing_util::DizSegment("A") + testing_util::DizSegment("B")},
      {"tab stays", "A\tB C\r\n", testing_util::DizSegment("A\tB C")},
      {"controls stay, a lone ESC goes", "\x01\x07x\x1b\r\n",
       testing_util::DizSegment("\x01\x07x")},
      {"bare LF ends a line", "A\nB\nC",
       testing_util::DizSegment("A") + testing_util::DizSegment("B") +
           testing_util::DizSegment("C")},
      {"mixed line ends", "A\r\nB\nC\rD\r\n",
       testing_util::DizSegment("A") + testing_util::DizSegment("B") +
           testing_util::DizSegment("C") + testing_util::DizSegment("D")},
  };
  for (const Case& c : kCases) {
    // Starts each case without a catalog, so that the result does not also depend on the previous
    // case's GAME.ZIP entry being replaced.
    std::filesystem::remove(dir_ / std::string(catalog::kCatalogFile));
    testing_util::WriteFileBytes(dir_ / DizFile(), c.diz);
    catalog::ProcessDiz("GAME.ZIP", default_text_);
    EXPECT_EQ(Catalog(), "GAME.ZIP " + c.description + "\r\n") << c.what;
    EXPECT_FALSE(Exists(DizFile())) << c.what;
  }
}

// --- Escape sequences
// ---------------------------------------------------------

TEST(EscapeSequences, AreRemovedAndEveryOtherByteStays) {
  struct Case {
    const char* what;
    std::string line;
    std::string text;
  };
  // A byte that cannot belong to a sequence ends it and is kept: "\x1B[31\x01X" leaves "\x01X".
  // The single byte 9B is judged more strictly than ESC [, since it is also the cent sign: it goes
  // only when its parameters, if any, run straight into a final letter. So "\x9B" "31m" is
  // removed, but "\x9B" "50 each" and "\x9B" "2 q" stay whole, although "\x1B[2 q" is removed.
  const Case kCases[] = {
      {"plain text", "Plain text 1.0", "Plain text 1.0"},
      {"CSI colours", "\x1B[1;31mRed\x1B[0m text", "Red text"},
      {"CSI without parameters", "\x1B[mA\x1B[H", "A"},
      {"CSI private parameters", "\x1B[?25lA", "A"},
      {"CSI with an intermediate", "\x1B[2 qA", "A"},
      {"ANSI.SYS key redefined", "a\x1B[0;68;\"DIR\";13pb", "ab"},
      {"ANSI.SYS key redefined, single quotes", "\x1B[0;68;'DIR';13pb", "b"},
      {"ANSI.SYS string never closed", "a\x1B[0;68;\"DIR", "a"},
      {"CSI cut short by a control", "\x1B[31\x01X", "\x01X"},
      {"CSI cut short by a high byte", "\x1B[31\xB0X", "\xB0X"},
      {"CSI cut short by the line end", "A\x1B[1;3", "A"},
      {"OSC to BEL", "\x1B]0;Title\x07Text", "Text"},
      {"OSC to ST", "\x1B]2;Title\x1B\\Text", "Text"},
      {"OSC to the line end", "A\x1B]0;Title", "A"},
      {"OSC cut by another sequence", "\x1B]0;T\x1B[1mX", "X"},
      {"DCS (keys defined)", "\x1BP1;1|17/5b\x1B\\X", "X"},
      {"APC", "\x1B_payload\x1B\\X", "X"},
      {"ESC and a final",
       "\x1B"
       "7A\x1B"
       "8\x1B"
       "cB",
       "AB"},
      {"ESC, intermediates and a final", "\x1B(BA\x1B#8", "A"},
      {"lone ESC at the end", "A\x1B", "A"},
      {"lone ESC before a control", "A\x1B\x01", "A\x01"},
      {"lone ESC before a high byte", "\x1B\xB0", "\xB0"},
      {"ESC before a sequence", "\x1B\x1B[1mA", "A"},
      {"8-bit CSI",
       "\x9B"
       "31mRed",
       "Red"},
      {"8-bit CSI without parameters",
       "A\x9BH\x9B"
       "2J",
       "A"},
      {"cent sign before a blank", "costs 5\x9B only", "costs 5\x9B only"},
      {"cent sign before punctuation", "99\x9B!", "99\x9B!"},
      {"cent sign, digits, blank",
       "\x9B"
       "50 each",
       "\x9B"
       "50 each"},
      {"cent sign at the end", "5\x9B", "5\x9B"},
      {"cent sign, digits, end",
       "\x9B"
       "5",
       "\x9B"
       "5"},
      {"cent sign before an intermediate",
       "\x9B"
       "2 q",
       "\x9B"
       "2 q"},
      {"other bytes", "\t\x07\x7F\xC9\xCD\xBB\x9C\x9D\xFF\x01",
       "\t\x07\x7F\xC9\xCD\xBB\x9C\x9D\xFF\x01"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(catalog::WithoutEscapeSequences(c.line), c.text) << c.what;
  }
}

// Removed from each line before it is cut to 40 columns; a line end ends
// a sequence, and what follows it is text.
TEST_F(EntryWriterTest, EscapeSequencesTakeNoColumnsAndEndWithTheLine) {
  struct Case {
    const char* what;
    std::string diz;
    std::string description;
  };
  const std::string k40(40, 'a');
  // The order of the two steps shows in the first case: the opening colour sequence is 10 bytes
  // long, so cutting to 40 before removing it would leave only 30 of the letters. A line made up
  // of sequences alone still counts as a line and gives a segment of fill. The second half of a
  // split sequence has no introducer any more and is plain text, hence "1mB".
  const Case kCases[] = {
      {"40 columns between colours", "\x1B[1;33;44m" + k40 + "\x1B[0m\r\nB\r\n",
       k40 + testing_util::DizSegment("B")},
      {"a line of sequences alone", "\x1B]0;Title\x07\x1B[2J\r\nB\r\n",
       testing_util::DizSegment("") + testing_util::DizSegment("B")},
      {"CSI split by CR LF", "A\x1B[3\r\n1mB\r\n",
       testing_util::DizSegment("A") + testing_util::DizSegment("1mB")},
      {"OSC split by a bare LF",
       "\x1B]0;Tit\nle\x07"
       "B",
       testing_util::DizSegment("") + testing_util::DizSegment("le\x07"
                                                               "B")},
      {"the keyboard bomb", "\x1B[0;68;\"DIR\";13pHello\r\n",
       testing_util::DizSegment("Hello")},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove(dir_ / std::string(catalog::kCatalogFile));
    testing_util::WriteFileBytes(dir_ / DizFile(), c.diz);
    catalog::ProcessDiz("GAME.ZIP", default_text_);
    EXPECT_EQ(Catalog(), "GAME.ZIP " + c.description + "\r\n") << c.what;
  }
}

TEST_F(EntryWriterTest, AppendDizEntryReadsFromWhereTheFileStands) {
  testing_util::WriteFileBytes(dir_ / DizFile(), "Skipped\r\nTaken\r\n");
  files::TextFile diz;
  ASSERT_EQ(diz.Reset(catalog::kDizFile), dos::kOk);
  std::string first;
  // Moves the read position past the first line; a writer that rewound the file would put
  // "Skipped" into the entry.
  ASSERT_EQ(diz.ReadLine(first), dos::kOk);
  catalog::ReplaceWithDizEntry(diz, "GAME.ZIP");
  // The caller opened the file and still holds it open after the call; closing it is not the
  // writer's part.
  EXPECT_TRUE(diz.IsOpen());
  EXPECT_EQ(Catalog(),
            "GAME.ZIP " + testing_util::DizSegment("Taken") + "\r\n");
}

// --- Appending
// ------------------------------------------------------------------

TEST_F(EntryWriterTest, AppendRuleCases) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // unset: no catalog
    std::string kept;                   // what stands before the new entry
    std::string after = "";             // and after it
  };
  // Also the expected result of cases whose last line is incomplete: the missing part of the CR LF
  // is supplied before the new entry, so "A.ZIP a\r" gains just the LF and not a second CR.
  const std::string kA = "A.ZIP a\r\n";
  // One Ctrl-Z and these 127 bytes make 128, which puts the Ctrl-Z at the very start of the last
  // 128 bytes.
  const std::string k127(127, 'y');
  const std::string k200(200, 'x');
  // Where the Ctrl-Z stands decides what becomes of the bytes after it. Followed by 127 bytes it
  // is dropped together with them; followed by 130 it stays, with all of them, behind the new
  // entry. In the last case 72 + 1 + 127 = 200 bytes, so the Ctrl-Z is again 128th from the end:
  // the 72 characters before it are kept and get the line end they lacked.
  const Case kCases[] = {
      {"no catalog", std::nullopt, ""},
      {"empty catalog", "", ""},
      {"whole lines", kA, kA},
      {"Ctrl-Z at the end", kA + "\x1a", kA},
      {"Ctrl-Z and more",
       kA + "\x1a"
            "junk\r\n\x1a",
       kA},
      {"Ctrl-Z as 128th last byte", kA + "\x1a" + k127, kA},
      // Further in, the Ctrl-Z still ends the text: the entry goes in
      // before it, and what follows stays.
      {"Ctrl-Z as 129th last byte", kA + "\x1a" + k127 + "y\r\n", kA,
       "\x1a" + k127 + "y\r\n"},
      {"last line without end", "A.ZIP a", kA},
      {"last line ends in CR", "A.ZIP a\r", kA},
      {"no end before Ctrl-Z", "A.ZIP a\x1a", kA},
      {"cut at the tail's start", k200.substr(0, 72) + "\x1a" + k127,
       k200.substr(0, 72) + "\r\n"},
  };
  default_text_ = "none";
  for (const Case& c : kCases) {
    std::filesystem::remove(dir_ / std::string(catalog::kCatalogFile));
    // An unset value leaves no file at all, while an empty string creates a catalog of zero bytes;
    // the writer must cope with both.
    if (c.before) SetCatalog(*c.before);
    catalog::ReplaceWithDefaultEntry("NEW.TXT", default_text_);
    EXPECT_EQ(Catalog(), c.kept + "NEW.TXT none\r\n" + c.after) << c.what;
  }
}

TEST_F(EntryWriterTest, EntryKeepsTheNameAsGiven) {
  default_text_ = "none";
  // The old entry is found whatever its letter case, but the new one takes its spelling from the
  // caller, not from the line it replaces.
  SetCatalog("Game.Zip old\r\n");
  catalog::ReplaceWithDefaultEntry("game.zip", default_text_);
  EXPECT_EQ(Catalog(), "game.zip none\r\n");
}

// As 4DOS 7, TCC and Double Commander write them: in double quotes when the
// name holds a blank, bare otherwise.
TEST_F(EntryWriterTest, ALongNameIsQuotedWhenItHoldsABlank) {
  // Bare, this name would be read back as "My", since EntryName stops at the first blank of an
  // unquoted line. A dash is no reason for quotes.
  EXPECT_EQ(catalog::DefaultEntry("My Game.zip", "none"),
            "\"My Game.zip\" none\r\n");
  EXPECT_EQ(catalog::DefaultEntry("Long-Name-Utility-v2.zip", "none"),
            "Long-Name-Utility-v2.zip none\r\n");
  EXPECT_EQ(catalog::DizEntry("Line one\r\n", "A B.ZIP"),
            "\"A B.ZIP\" Line\xFFone" + std::string(32, '\xFF') + "\r\n");
  // The lookup compares the name inside the quotes and ignores case, so the old line goes and the
  // new one is added at the end, after KEEP.TXT.
  SetCatalog("\"MY GAME.ZIP\" old\r\nKEEP.TXT k\r\n");
  catalog::ReplaceWithDefaultEntry("My Game.zip", "none");
  EXPECT_EQ(Catalog(), "KEEP.TXT k\r\n\"My Game.zip\" none\r\n");
}

// --- ProcessDiz and ReplaceWithDefaultEntry
// ---------------------------------------

TEST_F(EntryWriterTest, ProcessDizMovesTheEntryToTheEnd) {
  SetCatalog("A.ZIP a\r\nGAME.ZIP old\r\nB.ZIP b\r\n");
  // The second run finds the entry already last and must give the same bytes again. FILE_ID.DIZ is
  // written inside the loop because each run consumes it.
  for (int run = 0; run < 2; ++run) {
    testing_util::WriteFileBytes(dir_ / DizFile(), "New text\r\n");
    catalog::ProcessDiz("GAME.ZIP", default_text_);
    EXPECT_EQ(Catalog(), "A.ZIP a\r\nB.ZIP b\r\nGAME.ZIP " +
                             testing_util::DizSegment("New text") + "\r\n");
  }
}

TEST_F(EntryWriterTest, ProcessDizWithoutDizWritesTheDefaultEntry) {
  default_text_ = "none";
  SetCatalog("GAME.ZIP old\r\nB.ZIP b\r\n");
  catalog::ProcessDiz("GAME.ZIP", default_text_);
  EXPECT_EQ(Catalog(), "B.ZIP b\r\nGAME.ZIP none\r\n");
}

// An archive can plant FILE_ID.DIZ as a link to a private file; what it
// points at never becomes a description.  Anything but a regular file
// counts as no FILE_ID.DIZ.
TEST_F(EntryWriterTest, DizThatIsNoRegularFileCountsAsMissing) {
  default_text_ = "none";
  testing_util::WriteFileBytes(dir_ / "SECRET.TXT", "private key\r\n");
  // The target is relative, so it resolves in the link's own directory and does lead to a readable
  // file; only the refusal to follow links keeps its text out.
  std::filesystem::create_symlink("SECRET.TXT", dir_ / DizFile());
  catalog::ProcessDiz("EVIL.ZIP", default_text_);
  EXPECT_EQ(Catalog(), "EVIL.ZIP none\r\n");
  EXPECT_EQ(testing_util::ReadFileBytes(dir_ / "SECRET.TXT"),
            "private key\r\n");

  // Removes the link itself and not the file it names, and does no harm if the link is already
  // gone; the name has to be free for the directory.
  std::filesystem::remove(dir_ / DizFile());
  std::filesystem::create_directory(dir_ / DizFile());
  catalog::ProcessDiz("EVIL.ZIP", default_text_);
  EXPECT_EQ(Catalog(), "EVIL.ZIP none\r\n");
}

TEST_F(EntryWriterTest, ReadOnlyDizIsUsedThenItsEraseFails) {
  testing_util::WriteFileBytes(dir_ / DizFile(), "Text\r\n");
  ASSERT_EQ(attributes::SetAttr(catalog::kDizFile, attributes::kReadOnly),
            dos::kOk);
  // The entry is written before FILE_ID.DIZ is erased. The refused erase therefore ends the run
  // with an error code, yet the new entry is complete and the file is still there.
  int code =
      RunAsProgram([&] { catalog::ProcessDiz("GAME.ZIP", default_text_); });
  EXPECT_EQ(code, dos::kAccessDenied);
  EXPECT_EQ(Catalog(), "GAME.ZIP " + testing_util::DizSegment("Text") + "\r\n");
  EXPECT_TRUE(Exists(DizFile()));
}

TEST_F(EntryWriterTest, ReadOnlyCatalogWithTheEntryStopsTheProgram) {
  // BAR.TXT is already listed, so its old line has to be cut out and the catalog must be changed,
  // not merely extended. The refusal must come before a single byte has changed.
  const std::string kBytes = "A.TXT a\r\nBAR.TXT old\r\n";
  SetCatalog(kBytes);
  ASSERT_EQ(attributes::SetAttr(catalog::kCatalogFile, attributes::kReadOnly),
            dos::kOk);
  std::vector<std::string> lines;
  int code = RunAsProgram(
      [&] { catalog::ReplaceWithDefaultEntry("BAR.TXT", default_text_); },
      &lines);
  // The run-time error of the refused open, and no other line.
  EXPECT_EQ(code, dos::kAccessDenied);
  EXPECT_EQ(lines, std::vector<std::string>{});
  EXPECT_EQ(Catalog(), kBytes);
}

// Two passes over a set of names, as two batches over one directory: one
// entry per name at the end, in visiting order; every other line keeps its
// place, byte for byte.
TEST_F(EntryWriterTest, TwoPassesLeaveOneEntryPerNameInVisitingOrder) {
  default_text_ = "none";
  std::vector<std::string> others = MixedCatalogLines();
  std::vector<std::string> lines = others;
  // Earlier entries among the others, under any case.
  lines.insert(lines.begin() + 1, "T3.TXT old three\r\n");
  // Needs at least 19 lines from MixedCatalogLines(), counting the one inserted just above. T1.TXT
  // and t4.txt get no earlier entry, so the first pass covers both replacing and adding.
  lines.insert(lines.begin() + 20, "t2.txt old two\r\n");
  lines.insert(lines.end() - 1, "T5 old five\r\n");
  SetCatalog(JoinLines(lines));
  const std::vector<std::string> kNames = {"T1.TXT", "T2.TXT", "T3.TXT",
                                           "t4.txt", "T5"};
  // In the second pass each name leaves the front of the new entries and joins the end: T1 to T5
  // becomes T2 to T5 and T1, and once T5 is done the order is the first one again.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& name : kNames)
      catalog::ReplaceWithDefaultEntry(name, default_text_);
  }
  std::string expected = JoinLines(others);
  for (const std::string& name : kNames) expected += name + " none\r\n";
  EXPECT_EQ(Catalog(), expected);
  // The temporary catalog is a means of rewriting only; none may remain once the calls have
  // returned.
  EXPECT_FALSE(Exists(std::string(catalog::kCatalogTempFile)));
}

TEST_F(EntryWriterTest, EntryPastLine65535IsReplaced) {
  default_text_ = "none";
  std::string all;
  for (int i = 1; i <= 66000; ++i) {
    all += "N" + std::to_string(i) + ".TXT x\r\n";
  }
  SetCatalog(all + "LAST.TXT old\r\n" + "TAIL.TXT t\r\n");
  catalog::ReplaceWithDefaultEntry("LAST.TXT", default_text_);
  EXPECT_EQ(Catalog(), all + "TAIL.TXT t\r\n" + "LAST.TXT none\r\n");
}

// --- Killed at any moment
// -------------------------------------------------------

// A batch over a large catalog is killed at random moments, again and
// again.  Every time, DESCRIPT.ION is a whole catalog: every other line once
// and in its place, each processed name's entry whole or (for the one name
// in work) absent, nothing else.  Each new batch starts again with the
// first name.
TEST_F(EntryWriterTest, KilledAtAnyMomentLeavesAWholeCatalog) {
  default_text_ = "no description";
  std::vector<std::string> others;
  // Grows the catalog to about 1.5 million bytes, so that rewriting it takes long enough for kills
  // to land inside the work.
  for (std::size_t size = 0; size < 1500000;) {
    for (const std::string& line : MixedCatalogLines(4)) {
      // The running number makes every line unique; without it, a lost or moved line could pass
      // for an identical one elsewhere.
      others.push_back("R" + std::to_string(others.size()) + line);
      size += others.back().size();
    }
  }
  std::vector<std::string> names;
  names.reserve(8);
  for (int i = 0; i < 8; ++i) names.push_back("K" + std::to_string(i) + ".ZIP");
  const std::string kDiz = "Kill test\r\nsecond line\r\n";
  std::map<std::string, std::set<std::string>> valid;  // name: its entries
  std::vector<std::string> lines = others;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string old = names[i] + " old entry\r\n";
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i * 37 + 3), old);
    // The three forms a name's line may take: untouched, default text, or made from FILE_ID.DIZ.
    // Names with an even number can hold the default text as well, from the repair at the end of a
    // round.
    valid[names[i]] = {old, names[i] + " no description\r\n",
                       names[i] + " " + testing_util::DizSegment("Kill test") +
                           testing_util::DizSegment("second line") + "\r\n"};
  }
  SetCatalog(JoinLines(lines));

  auto batch = [&] {
    runtime::RunAsProgram([&] {
      // Loops without end, so only the kill stops the child, and a child that ended by itself
      // points to an error in the batch.
      for (;;) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (i % 2 == 0) {
            testing_util::WriteFileBytes(dir_ / DizFile(), kDiz);
            catalog::ProcessDiz(names[i], default_text_);
          } else {
            catalog::ReplaceWithDefaultEntry(names[i], default_text_);
          }
        }
      }
    });
  };

  // The fixed seed repeats the same delays in every run of the test, but where in its work a kill
  // catches the child still depends on the machine.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> delay(0, 60000);
  for (int round = 0; round < 60; ++round) {
    {
      // The child must be dead and waited for before the catalog is read; otherwise the checks
      // below would race with its writes.
      testing_util::ForkedChild child(batch);
      testing_util::SleepMicroseconds(delay(random));
      child.Kill();
      ASSERT_EQ(child.Wait(), -1) << "the batch ended by itself";
    }
    // The new catalog has to take the old one's place in one step: a moment without any
    // DESCRIPT.ION would sooner or later be hit by a kill.
    ASSERT_TRUE(Exists(std::string(catalog::kCatalogFile)))
        << "round " << round << ": no catalog";
    std::string catalog = ReadWhole(dir_ / std::string(catalog::kCatalogFile));
    // The walk below relies on this too: with no CR LF left, find() would return npos, and adding
    // 2 would wrap round to offset 1.
    ASSERT_TRUE(catalog.ends_with("\r\n")) << "round " << round;
    std::size_t next_other = 0;
    std::set<std::string> seen;
    std::size_t at = 0;
    while (at < catalog.size()) {
      std::size_t end = catalog.find("\r\n", at) + 2;
      std::string line = catalog.substr(at, end - at);
      at = end;
      // Compared with the next expected line only. If a line is lost or out of place, the one
      // found instead matches nothing here and fails the check against the processed names.
      if (next_other < others.size() && line == others[next_other]) {
        ++next_other;
        continue;
      }
      std::string name(catalog::EntryName(line));
      // count() comes first so that the lookup by [] does not add an empty set for an unknown
      // name.
      ASSERT_TRUE(valid.count(name) && valid[name].count(line))
          << "round " << round
          << ": a line that is none: " << line.substr(0, 60);
      ASSERT_TRUE(seen.insert(name).second)
          << "round " << round << ": " << name << " twice";
    }
    // Catches lines missing at the end of the catalog, where no later line is left to expose the
    // gap.
    ASSERT_EQ(next_other, others.size()) << "round " << round << ": lost";
    // Only the one name in work can be missing: its old entry was cut,
    // its new one not yet written.  The next batch would write it; here
    // that is done at once, so that each round starts whole.
    ASSERT_GE(seen.size() + 1, names.size()) << "round " << round;
    for (const std::string& name : names) {
      if (!seen.count(name)) {
        // Runs as a program of its own, so that a run-time error shows as a nonzero code and fails
        // the round.
        ASSERT_EQ(runtime::RunAsProgram([&] {
                    catalog::ReplaceWithDefaultEntry(name, default_text_);
                  }),
                  0);
      }
    }
  }
}

// --- The whole program over a directory -------------------------------------

// Batches of the real program over text files, which all get the default
// entry.
class BatchTest : public ::testing::Test {
 protected:
  BatchTest() {
    // Archiver paths that name existing files, so no setup form opens.
    settings_.pkunzip.Assign("/usr/bin/true");
    settings_.arj.Assign("/usr/bin/true");
    settings_.no_desc_text.Assign("none");
  }

  // One complete run with `spec` as its only argument, in the scratch directory and with the
  // fixture's settings.
  driver::ProgramResult Run(const std::string& spec) {
    return driver::RunProgram(
        {.args = {spec}, .working_dir = dir_.path(), .settings = settings_});
  }
  std::string Catalog() const {
    return testing_util::ReadFileBytes(dir_ /
                                       std::string(catalog::kCatalogFile));
  }

  // Initialised before the constructor's body, which then overrides three fields; the others keep
  // their loaded values.
  config::Settings settings_ = config::LoadedSettings();
  testing_util::TempDir dir_;
};

TEST_F(BatchTest, TwoBatchesLeaveOneEntryPerFileInVisitingOrder) {
  for (const char* name : {"C.TXT", "a.txt", "B.TXT", "README"}) {
    testing_util::WriteFileBytes(dir_ / name, "text\r\n");
  }
  std::vector<std::string> others = MixedCatalogLines();
  // README does not match *.TXT, so its line belongs to those that must keep their place, although
  // the file exists.
  others.insert(others.begin() + 4, "README read me first\r\n");
  std::vector<std::string> lines = others;
  lines.insert(lines.begin() + 7, "B.TXT old entry\r\n");
  testing_util::WriteFileBytes(dir_ / std::string(catalog::kCatalogFile),
                               JoinLines(lines));
  // The second batch meets its own entries and must leave the same catalog and report the same
  // counts.
  for (int run = 0; run < 2; ++run) {
    driver::ProgramResult r = Run("*.TXT");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console_lines,
              (std::vector<std::string>{
                  "0 described, 3 given the default text, 0 failed, 0 passed "
                  "by.",
                  "Program ended."}));
    // Visiting order ignores case: a.txt, B.TXT, C.TXT, where plain byte order would put a.txt
    // last. The old B.TXT line is gone from among the others.
    EXPECT_EQ(Catalog(),
              JoinLines(others) + "a.txt none\r\nB.TXT none\r\nC.TXT none\r\n");
  }
}

TEST_F(BatchTest, ReadOnlyCatalogHoldingTheEntryStopsTheBatch) {
  testing_util::WriteFileBytes(dir_ / "B.TXT", "text\r\n");
  const std::string kBytes = "A.TXT a\r\nB.TXT old entry\r\n";
  testing_util::WriteFileBytes(dir_ / std::string(catalog::kCatalogFile),
                               kBytes);
  // Taking away the owner's write permission is what makes the catalog read-only to the program.
  std::filesystem::permissions(dir_ / std::string(catalog::kCatalogFile),
                               std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  driver::ProgramResult r = Run("*.TXT");
  EXPECT_EQ(r.exit_code, dos::kAccessDenied);
  // The abort report of "File access denied" alone.
  ASSERT_EQ(r.console_lines.size(), 2u);
  // Only the beginning is compared, because the text after "at" is not fixed by this test.
  EXPECT_TRUE(r.console_lines[0].starts_with(
      "Error: File access denied (Error Number   5 at "))
      << r.console_lines[0];
  EXPECT_EQ(r.console_lines[1], "Program Aborted!");
  // The abort leaves the old entry in place: nothing was cut before the refusal.
  EXPECT_EQ(Catalog(), kBytes);
}

}  // namespace
