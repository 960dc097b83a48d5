// Group commits against a model of the per-file work: after every commit
// of a group the catalog holds byte for byte what committing each change
// on its own leaves.

#include "catalog/catalog_changes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalog/catalog.h"
#include "tests/catalog_model.h"
#include "tests/catalog_test_util.h"

namespace {

class CatalogChangesTest : public CatalogDirTest {
 protected:
  std::optional<std::string> CatalogOnDisk() const {
    if (!Exists(std::string(catalog::kCatalogFile))) return std::nullopt;
    return Catalog();
  }
};

// The wait before the next commit follows the last commit's time, from
// 250 ms up, and is never more than five seconds after the last commit
// ended, however long that one took on a loaded machine.
TEST(GroupWaitTest, TwentyTimesTheLastCommitWithinItsBounds) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds last_took;
    milliseconds wait;
  } cases[] = {
      {milliseconds(0), milliseconds(250)},
      {milliseconds(5), milliseconds(250)},
      {milliseconds(50), milliseconds(1000)},
      {milliseconds(200), milliseconds(4000)},
      {milliseconds(250), milliseconds(5000)},
      {milliseconds(435), milliseconds(5000)},    // 8.7 s by twenty times
      {milliseconds(550), milliseconds(5000)},    // 11 s by twenty times
      {milliseconds(60000), milliseconds(5000)},  // a minute's commit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalog::GroupWait(c.last_took), c.wait) << c.last_took.count();
  }
  EXPECT_EQ(catalog::kLongestGroupWait, std::chrono::seconds(5));
}

// Catalogs of every kind the catalog tests know, files visited in random
// orders with case variants and repeats, and groups of random sizes; after
// each group the file on disk equals the model (a group that may wait is
// written or leaves the file as it was).
TEST_F(CatalogChangesTest, EachGroupLeavesWhatPerFileWorkLeaves) {
  const std::vector<std::string> kLines = {
      "A.ZIP a\r\n",
      "a.zip lower\r\n",
      "B.ZIP b\n",
      "C.ZIP c\r",
      "KEEP.TXT k\r\n",
      "B.ZIP dup\r\n",
      "no blank\r\n",
      " lead\r\n",
      "\r\n",
      "A.ZIP " + std::string(300, 'x') + "\r\n",
      std::string(300, 'y') + " A.ZIP\r\n",
      std::string("C.ZIP nul\0x\r\n", 13),
      "D.ZIP ctrl-z\x1A tail\r\n",
  };
  // The last two: a Ctrl-Z with more than 128 bytes behind it.
  const std::vector<std::string> kEndings = {
      "",
      "A.ZIP open",
      "C.ZIP cr\r",
      "\x1A",
      "\x1A junk",
      "x\x1A\r\n",
      "\x1A" + std::string(200, 'j') + "\r\n",
      "\r\n\x1A\r\nA.ZIP after\r\n" + std::string(200, '\x1A')};
  const std::vector<std::string> kNames = {"A.ZIP", "a.zip", "B.ZIP",
                                           "C.ZIP", "D.ZIP", "NEW.ZIP"};
  std::mt19937 random(20261222);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 400; ++round) {
    std::optional<std::string> model;
    std::filesystem::remove(dir_ / std::string(catalog::kCatalogFile));
    if (pick(8) != 0) {
      std::string bytes;
      std::size_t lines = pick(8);
      for (std::size_t i = 0; i < lines; ++i) {
        // Ctrl-Z lines only now and then: such a catalog is done change by
        // change.
        std::size_t k = pick(kLines.size());
        if (k == kLines.size() - 1 && pick(4) != 0) k = 0;
        bytes += kLines[k];
      }
      if (pick(3) == 0) bytes += kEndings[pick(kEndings.size())];
      SetCatalog(bytes);
      model = bytes;
    }
    const std::optional<std::string> start = model;

    int code = RunAsProgram([&] {
      catalog::StartCatalogGroups();
      std::size_t changes = 1 + pick(12);
      for (std::size_t i = 0; i < changes; ++i) {
        const std::string& name = kNames[pick(kNames.size())];
        // Few texts, so that an entry often stands on disk already.
        std::string entry = name + " entry" + std::to_string(pick(3)) + "\r\n";
        // Now and then a default text with a line break of its own.
        if (pick(15) == 0) entry = name + " two\nlines\r\n";
        catalog::ReplaceCatalogEntry(name, entry);
        ModelChange(model, name, entry);
        if (pick(4) == 0 || i + 1 == changes) {
          catalog::CommitCatalog();
          ASSERT_EQ(CatalogOnDisk(), model)
              << "round " << round << " after change " << i << ", from "
              << start.value_or("(no catalog)");
        } else if (pick(3) == 0) {
          // Written, or left waiting with the file as it was.
          const std::optional<std::string> was = CatalogOnDisk();
          catalog::CommitCatalogIfItChanges();
          const std::optional<std::string> now = CatalogOnDisk();
          ASSERT_TRUE(now == model || now == was)
              << "round " << round << " after change " << i << ", from "
              << start.value_or("(no catalog)");
        }
      }
      catalog::EndCatalogGroups();
      ASSERT_EQ(CatalogOnDisk(), model) << "round " << round;
    });
    ASSERT_EQ(code, 0);
    EXPECT_FALSE(Exists(std::string(catalog::kCatalogTempFile)));
  }
}

// A Ctrl-Z well inside the catalog ends its text: the batch's entries go
// in before it, where every reader of the text finds them (and the next
// run replaces them), and the bytes after it stay.  A second run over the
// same files leaves the same bytes.
TEST_F(CatalogChangesTest, EntriesGoBeforeACtrlZInsideTheCatalog) {
  const std::string kAfter = "\x1A" + std::string(300, 'z') + "\r\n";
  SetCatalog("KEEP.TXT k\r\nA.ZIP old\r\n" + kAfter);
  const std::vector<std::string> names = {"A.ZIP", "B.ZIP", "C.ZIP"};
  std::optional<std::string> model = Catalog();
  std::vector<std::string> after_run;
  for (int run = 0; run < 2; ++run) {
    int code = RunAsProgram([&] {
      catalog::StartCatalogGroups();
      for (const std::string& name : names) {
        catalog::ReplaceCatalogEntry(name, name + " new\r\n");
        ModelChange(model, name, name + " new\r\n");
      }
      catalog::EndCatalogGroups();
    });
    ASSERT_EQ(code, 0);
    after_run.push_back(Catalog());
    EXPECT_EQ(after_run.back(), model);
  }
  EXPECT_EQ(after_run[0],
            "KEEP.TXT k\r\nA.ZIP new\r\nB.ZIP new\r\nC.ZIP new\r\n" + kAfter);
  EXPECT_EQ(after_run[1], after_run[0]);
}

// What waits when the program ends another way (a fatal error, a run-time
// error, Ctrl-Break) reaches the catalog on the way out.
TEST_F(CatalogChangesTest, PendingChangesAreCommittedOnEveryWayOut) {
  SetCatalog("A.ZIP old\r\nKEEP.TXT k\r\n");
  int code = RunAsProgram([&] {
    catalog::StartCatalogGroups();
    catalog::ReplaceCatalogEntry("A.ZIP", "A.ZIP new\r\n");
    catalog::ReplaceCatalogEntry("B.ZIP", "B.ZIP b\r\n");
    runtime::Halt(255);
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(Catalog(), "KEEP.TXT k\r\nA.ZIP new\r\nB.ZIP b\r\n");
}

// A group whose commit fails is redone change by change: the catalog and
// the error are those of the per-file work.
TEST_F(CatalogChangesTest, AReadOnlyCatalogFailsAsPerFileWorkDoes) {
  const std::string before = "A.ZIP old\r\n";
  SetCatalog(before);
  std::filesystem::permissions(dir_ / std::string(catalog::kCatalogFile),
                               std::filesystem::perms(0444));
  std::vector<std::string> lines;
  int code = RunAsProgram(
      [&] {
        catalog::StartCatalogGroups();
        catalog::ReplaceCatalogEntry("B.ZIP", "B.ZIP b\r\n");
        catalog::ReplaceCatalogEntry("A.ZIP", "A.ZIP new\r\n");
        catalog::CommitCatalog();
      },
      &lines);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(Catalog(), before);
}

// A batch over files described as they were: a group that brings nothing
// new is not written and waits, one that does is written at once (with
// what waited before it), and the end writes only what moves lines.  The
// catalog file is replaced only when its bytes change.
TEST_F(CatalogChangesTest, NothingNewIsNotWritten) {
  const std::string kBefore = "KEEP.TXT k\r\nA.ZIP a\r\nB.ZIP b\r\nC.ZIP c\r\n";
  struct Case {
    std::vector<catalog::CatalogChange> changes;
    std::size_t first_written;  // the change after which a commit writes
    bool replaced;              // by the end
  };
  const std::size_t kNever = 99;
  const Case cases[] = {
      // The same entries in the catalog's order: nothing is ever written.
      {{{"A.ZIP", "A.ZIP a\r\n"},
        {"B.ZIP", "B.ZIP b\r\n"},
        {"c.zip", "C.ZIP c\r\n"}},
       kNever,
       false},
      // In another order: the lines move at the end.
      {{{"B.ZIP", "B.ZIP b\r\n"},
        {"A.ZIP", "A.ZIP a\r\n"},
        {"C.ZIP", "C.ZIP c\r\n"}},
       kNever,
       true},
      // A new text among them is written as soon as it comes.
      {{{"A.ZIP", "A.ZIP a\r\n"},
        {"B.ZIP", "B.ZIP new\r\n"},
        {"C.ZIP", "C.ZIP c\r\n"}},
       1,
       true},
      // So is a new file.
      {{{"A.ZIP", "A.ZIP a\r\n"}, {"D.ZIP", "D.ZIP d\r\n"}}, 1, true},
  };
  // The first file is held open, so that its inode number is not given to
  // a file made later.
  auto inode = [&] {
    struct stat st {};
    stat((dir_ / std::string(catalog::kCatalogFile)).c_str(), &st);
    return st.st_ino;
  };
  auto hold = [&] {
    return open((dir_ / std::string(catalog::kCatalogFile)).c_str(), O_RDONLY);
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n++));
    SetCatalog(kBefore);
    const int held = hold();
    const auto before = inode();
    std::optional<std::string> model = kBefore;
    int code = RunAsProgram([&] {
      catalog::StartCatalogGroups();
      for (std::size_t i = 0; i < c.changes.size(); ++i) {
        catalog::ReplaceCatalogEntry(c.changes[i].name, c.changes[i].entry);
        ModelChange(model, c.changes[i].name, c.changes[i].entry);
        catalog::CommitCatalogIfItChanges();
        if (i < c.first_written) {
          EXPECT_EQ(Catalog(), kBefore) << "after change " << i;
        } else if (i == c.first_written) {
          EXPECT_EQ(CatalogOnDisk(), model) << "after change " << i;
        }
      }
      catalog::EndCatalogGroups();
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(CatalogOnDisk(), model);
    EXPECT_EQ(inode() != before, c.replaced);
    close(held);
  }
}

// Long names: a name that holds a blank is filed in double quotes, and the
// lines of a name are found again in any letter case, quoted or not; every
// other line stays byte for byte, grouped or change by change.
TEST_F(CatalogChangesTest, LongNamesAreFoundAgainQuotedOrNot) {
  const std::string kKept[] = {
      "KEEP.TXT k\r\n",
      "weird \"MY GAME.ZIP\" not at the start\r\n",
      "\"MY GAME.ZIP no closing quote\r\n",
      "\"MY GAME.ZIP\"no blank after it\r\n",
      "Other Name.zip unquoted, so OTHER's\r\n",
  };
  const std::string kBefore = kKept[0] + "\"MY GAME.ZIP\" old quoted\r\n" +
                              kKept[1] + "ninechars.ZIP old\r\n" + kKept[2] +
                              "\"a.zip\" an 8.3 name in quotes\r\n" + kKept[3] +
                              kKept[4];
  const std::vector<catalog::CatalogChange> kChanges = {
      {"My Game.zip", "\"My Game.zip\" new\r\n"},
      {"ninechars.zip", "ninechars.zip new\r\n"},
      {"A.ZIP", "A.ZIP new\r\n"},
      {"Brand New One.zip", "\"Brand New One.zip\" new\r\n"},
  };
  const std::string kAfter = kKept[0] + kKept[1] + kKept[2] + kKept[3] +
                             kKept[4] + kChanges[0].entry + kChanges[1].entry +
                             kChanges[2].entry + kChanges[3].entry;
  for (bool grouped : {true, false}) {
    SCOPED_TRACE(grouped ? "grouped" : "one by one");
    SetCatalog(kBefore);
    ASSERT_EQ(RunAsProgram([&] {
                if (grouped) catalog::StartCatalogGroups();
                for (const catalog::CatalogChange& change : kChanges) {
                  catalog::ReplaceCatalogEntry(change.name, change.entry);
                }
                if (grouped) catalog::EndCatalogGroups();
              }),
              0);
    EXPECT_EQ(Catalog(), kAfter);
    // A second pass changes no byte.
    ASSERT_EQ(RunAsProgram([&] {
                if (grouped) catalog::StartCatalogGroups();
                for (const catalog::CatalogChange& change : kChanges) {
                  catalog::ReplaceCatalogEntry(change.name, change.entry);
                }
                if (grouped) catalog::EndCatalogGroups();
              }),
              0);
    EXPECT_EQ(Catalog(), kAfter);
  }
  const catalog::NameSet names = catalog::NamesInCatalog();
  EXPECT_TRUE(names.contains("MY GAME.ZIP"));
  EXPECT_TRUE(names.contains("BRAND NEW ONE.ZIP"));
  EXPECT_TRUE(names.contains("NINECHARS.ZIP"));
  EXPECT_TRUE(names.contains("OTHER"));
  EXPECT_FALSE(names.contains("OTHER NAME.ZIP"));
}

}  // namespace
