// The whole program on bad input: FILE_ID.DIZ files with control bytes,
// endless lines and odd line ends; catalogs with huge lines, bare CRs,
// binary noise and Ctrl-Z marks; archive names that look like options; and
// a FILE_ID.DIZ that is a link, a FIFO or a directory.  None hangs,
// crashes or loses a line.

#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "driver/run_program.h"
#include "gtest/gtest.h"
#include "platform/session.h"
#include "tests/configured_copy.h"
#include "tests/pty_run.h"
#include "tests/test_util.h"

namespace {

using testing_util::DizSegment;
using testing_util::PathExists;
using testing_util::ReadFileBytes;
using testing_util::StoredZip;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

// The stand-in archiver, at a path that fits the archiver slots.
std::string Fake() {
  return testing_util::ShortPathCopy(NOTEPULL_FAKE_ARCHIVER);
}
const std::string kNoDesc = "<none>";

std::string DefaultEntry(const std::string& name) {
  return name + " " + kNoDesc + "\r\n";
}

// The catalog's lines by name (the text before the first blank), each
// with its CR LF; every name once.
std::map<std::string, std::string> EntriesByName(const std::string& catalog) {
  std::map<std::string, std::string> entries;
  for (std::size_t at = 0; at < catalog.size();) {
    std::size_t end = catalog.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "no line end: " << catalog.substr(at);
    if (end == std::string::npos) break;
    std::string line = catalog.substr(at, end + 2 - at);
    std::string name = line.substr(0, line.find(' '));
    EXPECT_TRUE(entries.emplace(name, line).second) << name << " twice";
    at = end + 2;
  }
  return entries;
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.pkunzip.Assign("/usr/bin/unzip");
    settings_.arj.Assign("/usr/bin/arj");
    settings_.no_desc_text.Assign(kNoDesc);
  }

  // One batch in this process; it must end as a complete batch does.
  void RunBatch(const std::string& file_spec) {
    driver::ProgramResult r =
        driver::RunProgram({.args = {file_spec},
                            .working_dir = dir_.path(),
                            .keys = std::vector<key_codes::Key>{},
                            .settings = settings_});
    EXPECT_EQ(r.exit_code, 0) << file_spec;
    EXPECT_EQ(testing_util::WithoutCountsLine(
                  testing_util::JoinedLines(r.console_lines)),
              "Program ended.\n");
  }
  std::string File(const std::string& name) const {
    return ReadFileBytes(dir_ / name);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(dir_ / name, bytes);
  }
  void Sh(const std::string& command) const {
    ASSERT_TRUE(testing_util::Sh(dir_.path(), command)) << command;
  }

  config::Settings settings_ = config::LoadedSettings();
  TempDir dir_;
};

// --- FILE_ID.DIZ -----------------------------------------------------------

// Real ZIP archives, real unzip, one batch; each entry byte for byte:
// 40-character segments, blanks made 255, at most 19 lines, a line ending
// at CR, CR LF or a bare LF, the text ending at a Ctrl-Z, control bytes
// kept and escape sequences removed.
TEST_F(BadInputTest, DizTextBecomesItsEntryByTheRules) {
  using std::string;
  const string k100k(100000, 'L');
  string spaced;
  while (spaced.size() < 100000) spaced += "M ";
  string lines25;
  string first19;
  for (int i = 1; i <= 25; ++i) {
    // 40,000 bytes: the 25 lines stay under the bound of what is extracted.
    string text = "Line " + std::to_string(i) + " " + string(39990, 'w');
    lines25 += text + "\r\n";
    if (i <= 19) first19 += DizSegment(text.substr(0, 40));
  }
  string all_bytes;
  string all_segments;
  string line;
  string kept;  // the line but its ESC, a lone one, which is removed
  for (int c = 0; c < 256; ++c) {
    if (c == '\r' || c == '\n' || c == 0x1A) continue;
    line += static_cast<char>(c);
    if (c != 0x1B) kept += static_cast<char>(c);
    if (line.size() == 40 || c == 255) {
      all_bytes += line + "\r\n";
      all_segments += DizSegment(kept);
      line.clear();
      kept.clear();
    }
  }
  struct Case {
    const char* what;
    string diz;
    string description;
  };
  const Case cases[] = {
      {"NUL bytes", string("Nul\0byte\r\n\0\0\0\r\nend\0", 19),
       DizSegment(string("Nul\0byte", 8)) + DizSegment(string(3, '\0')) +
           DizSegment(string("end\0", 4))},
      {"ESC sequences", "\x1b[2J\x1b[1;31mRed\x1b[0m\r\n\x1b]0;title\x07\r\n",
       DizSegment("Red") + DizSegment("")},
      {"lines of 100,000 bytes", k100k + "\r\nShort after\r\n" + spaced,
       DizSegment(string(40, 'L')) + DizSegment("Short after") +
           DizSegment(spaced.substr(0, 40))},
      {"25 lines of 40,000 bytes", lines25, first19},
      {"bare LF in a skipped tail", string(300, 'x') + "\nNext",
       DizSegment(string(40, 'x')) + DizSegment("Next")},
      {"Ctrl-Z in a skipped tail", string(300, 'q') + "\x1aHidden\r\n",
       DizSegment(string(40, 'q'))},
      {"1 MB without a line end", string(1000000, 'Z'),
       DizSegment(string(40, 'Z'))},
      {"no line end at all", "No line end at all",
       DizSegment("No line end at all")},
      {"only Ctrl-Z", "\x1a", ""},
      {"Ctrl-Z first", "\x1a\x1aText\r\n", ""},
      {"bare CR", "One\rTwo\rThree\r",
       DizSegment("One") + DizSegment("Two") + DizSegment("Three")},
      {"bare LF", "One\nTwo\nThree\n",
       DizSegment("One") + DizSegment("Two") + DizSegment("Three")},
      {"LF CR", "A\n\rB", DizSegment("A") + DizSegment("") + DizSegment("B")},
      {"mixed line ends", "A\n\r\nB\r\rC\n\nD",
       DizSegment("A") + DizSegment("") + DizSegment("B") + DizSegment("") +
           DizSegment("C") + DizSegment("") + DizSegment("D")},
      {"empty lines", "\r\n\r\n", DizSegment("") + DizSegment("")},
      {"empty", "", ""},
      {"every other byte value", all_bytes, all_segments},
  };
  std::map<string, string> expected;
  int n = 0;
  for (const Case& c : cases) {
    string name = "D" + std::to_string(++n) + ".ZIP";
    Write(name, StoredZip({{.name = "FILE_ID.DIZ", .bytes = c.diz}}));
    expected[name] = name + " " + c.description + "\r\n";
  }
  RunBatch("*.ZIP");
  std::map<string, string> entries = EntriesByName(File("DESCRIPT.ION"));
  n = 0;
  for (const Case& c : cases) {
    string name = "D" + std::to_string(++n) + ".ZIP";
    EXPECT_EQ(entries[name], expected[name]) << c.what;
  }
  EXPECT_EQ(entries.size(), expected.size());
  EXPECT_FALSE(PathExists(dir_ / "FILE_ID.DIZ"));
  EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG"));
}

// --- DESCRIPT.ION ------------------------------------------------------------

// Batches over text files (default entries) on damaged catalogs: every
// line that is no earlier entry of a visited file stays, byte for byte;
// each visited file's new entry follows, whole.
TEST_F(BadInputTest, DamagedCatalogsLoseNoLine) {
  using std::string;
  const string k1m(1000000, 'x');
  std::mt19937 random(4711);
  string noise(65536, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  string clean_noise = noise;
  std::replace(clean_noise.begin(), clean_noise.end(), '\x1a', 'z');
  // The append rule cuts at a Ctrl-Z among the last 128 bytes; none there.
  std::replace(noise.end() - 128, noise.end(), '\x1a', 'z');
  auto ended = [](const string& bytes) {
    if (bytes.ends_with('\n')) return bytes;
    return bytes + (bytes.ends_with('\r') ? "\n" : "\r\n");
  };
  const string kOthers =
      "K1.TXT keep one\r\nK2.TXT keep two\r\nK3.TXT keep three\r\nK4.TXT "
      "keep four\r\nK5.TXT keep five\r\nK6.TXT keep six\r\nK7.TXT keep "
      "seven\r\nK8.TXT keep eight\r\nK9.TXT keep nine\r\n";
  struct Case {
    const char* what;
    string before;
    std::vector<string> files;
    string kept;  // what stands in front of the new entries
    // What stands after them: the text ends at a Ctrl-Z before the last 128
    // bytes, and the entries go in there.
    string after_entries = "";
  };
  const Case cases[] = {
      {"1 MB lines",
       "BIG.TXT " + k1m + "\r\nKEEP.TXT keep\r\nNOBLANK" + k1m + "\r\n" +
           "LONG" + string(300, 'n') + " NEW.TXT\r\nTAIL.TXT " + k1m + "\r\n",
       {"BIG.TXT", "NEW.TXT"},
       "KEEP.TXT keep\r\nNOBLANK" + k1m + "\r\n" + "LONG" + string(300, 'n') +
           " NEW.TXT\r\nTAIL.TXT " + k1m + "\r\n"},
      // Bare CRs end lines as CR LF does: the old lines go.  (B.TXT's line
      // was last when A.TXT's entry came, and took the LF.)
      {"bare CR",
       "A.TXT a\rKEEP.TXT k\rB.TXT b\r",
       {"A.TXT", "B.TXT"},
       "KEEP.TXT k\r"},
      {"binary noise",
       noise,
       {"N1.TXT", "N2.TXT"},
       ended(noise.substr(0, noise.find('\x1a'))),
       noise.substr(noise.find('\x1a'))},
      {"binary noise without Ctrl-Z",
       clean_noise,
       {"N1.TXT", "N2.TXT"},
       ended(clean_noise)},
      {"no final line end",
       "A.TXT a\r\nKEEP.TXT k",
       {"A.TXT"},
       "KEEP.TXT k\r\n"},
      {"entry without line end",
       "KEEP.TXT k\r\nA.TXT a",
       {"A.TXT"},
       "KEEP.TXT k\r\n"},
      {"NUL bytes",
       string("KEEP\0.TXT k\0\r\nA.TXT a\r\n", 23),
       {"A.TXT"},
       string("KEEP\0.TXT k\0\r\n", 14)},
      // The text view ends at the Ctrl-Z: what follows is kept, an entry
      // there is not found, and the new entries go in before it.
      {"Ctrl-Z in the middle",
       "A.TXT a\r\n\x1a"
       "B.TXT b\r\n" +
           kOthers,
       {"A.TXT", "B.TXT"},
       "",
       "\x1a"
       "B.TXT b\r\n" +
           kOthers},
      // Within the last 128 bytes a Ctrl-Z is the end of the file, and the
      // append rule cuts there.
      {"Ctrl-Z near the end",
       "KEEP.TXT k\r\n\x1aLATE.TXT past the end\r\n",
       {"A.TXT"},
       "KEEP.TXT k\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(e.path());
    }
    Write("DESCRIPT.ION", c.before);
    std::set<string> fresh;
    for (const string& name : c.files) {
      Write(name, "text\r\n");
      fresh.insert(DefaultEntry(name));
    }
    RunBatch("*.TXT");
    string after = File("DESCRIPT.ION");
    ASSERT_EQ(after.substr(0, c.kept.size()), c.kept);
    ASSERT_TRUE(after.ends_with(c.after_entries));
    ASSERT_GE(after.size(), c.kept.size() + c.after_entries.size());
    std::map<string, string> added = EntriesByName(after.substr(
        c.kept.size(), after.size() - c.kept.size() - c.after_entries.size()));
    std::set<string> lines;
    for (const auto& [name, line] : added) lines.insert(line);
    EXPECT_EQ(lines, fresh);
    EXPECT_FALSE(PathExists(dir_ / "DESCRIPT.@#!"));
  }
}

// --- Names -------------------------------------------------------------------

// A name that begins with '-' reaches the archiver as ./NAME, one that
// begins with '@' as it is (neither unzip nor arj reads a list file
// there); each entry keeps the file's own name.
TEST_F(BadInputTest, NamesThatLookLikeOptions) {
  Write("DESCRIPT.ION", "-A.ZIP old\r\n@B.ZIP old\r\n-E.TXT old\r\n");
  Write("-A.ZIP", StoredZip({{.name = "FILE_ID.DIZ", .bytes = "Dash zip"}}));
  Write("@B.ZIP", StoredZip({{.name = "FILE_ID.DIZ", .bytes = "At zip"}}));
  Write("-x.ZIP", StoredZip({{.name = "FILE_ID.DIZ", .bytes = "Option x"}}));
  Write("FILE_ID.DIZ", "Dash arj");
  Sh("arj a -y ./-C.ARJ FILE_ID.DIZ >/dev/null");
  Write("FILE_ID.DIZ", "At arj");
  Sh("arj a -y @D.ARJ FILE_ID.DIZ >/dev/null && rm FILE_ID.DIZ");
  Write("-E.TXT", "text");
  Write("@F.TXT", "text");
  for (const char* file_spec : {"*.ZIP", "*.ARJ", "*.TXT"}) RunBatch(file_spec);
  std::map<std::string, std::string> entries =
      EntriesByName(File("DESCRIPT.ION"));
  const std::map<std::string, std::string> expected = {
      {"-A.ZIP", "-A.ZIP " + DizSegment("Dash zip") + "\r\n"},
      {"@B.ZIP", "@B.ZIP " + DizSegment("At zip") + "\r\n"},
      {"-x.ZIP", "-x.ZIP " + DizSegment("Option x") + "\r\n"},
      {"-C.ARJ", "-C.ARJ " + DizSegment("Dash arj") + "\r\n"},
      {"@D.ARJ", "@D.ARJ " + DizSegment("At arj") + "\r\n"},
      {"-E.TXT", DefaultEntry("-E.TXT")},
      {"@F.TXT", DefaultEntry("@F.TXT")},
  };
  EXPECT_EQ(entries, expected);
  EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG")) << File("ERROR.LOG");

  // The arguments as the archivers get them: the member in any case, into
  // the private extraction directory.
  const std::string kArjMember = "[Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz]";
  TempDir log_dir;
  // Written by the archivers' user, not root.
  std::filesystem::permissions(log_dir.path(), std::filesystem::perms(01777));
  ::setenv("NOTEPULL_FAKE_ARCHIVER_LOG", (log_dir / "args").c_str(), 1);
  ASSERT_TRUE(testing_util::AssignArchivers(settings_, Fake(), Fake()));
  for (const char* file_spec : {"*.ZIP", "*.ARJ"}) RunBatch(file_spec);
  ::unsetenv("NOTEPULL_FAKE_ARCHIVER_LOG");
  std::string log = ReadFileBytes(log_dir / "args");
  std::set<std::string> calls;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    calls.insert(log.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(calls,
            (std::set<std::string>{"-C|-o|-P|NOPASSWORD|./-A.ZIP|FILE_ID.DIZ|",
                                   "-C|-o|-P|NOPASSWORD|@B.ZIP|FILE_ID.DIZ|",
                                   "-C|-o|-P|NOPASSWORD|./-x.ZIP|FILE_ID.DIZ|",
                                   "e|-y|-p|-2h|./-C.ARJ|" + kArjMember + "|",
                                   "e|-y|-p|-2h|@D.ARJ|" + kArjMember + "|"}));
}

// --- FILE_ID.DIZ that is no regular file -------------------------------------

// The archiver leaves a FILE_ID.DIZ that is a symbolic link (to a private
// file, to a device, to nothing), a FIFO or a directory: each archive gets
// the default entry, nothing waits, and what a link names is never read.
// The real program on a terminal, so that a wait fails the test at its
// time limit instead of hanging it.
TEST_F(BadInputTest, DizThatIsNoRegularFileGivesTheDefaultEntry) {
  TempDir private_dir;
  const std::string kSecret = "PRIVATE KEY 1234\r\n";
  WriteFileBytes(private_dir / "SECRET.TXT", kSecret);
  Write("SECRET.TXT", kSecret);
  const std::map<std::string, std::string> kArchives = {
      {"LINK.ZIP", "#!fake link " + (private_dir / "SECRET.TXT") + "\n"},
      {"REL.ZIP", "#!fake link SECRET.TXT\n"},
      {"DEVICE.ZIP", "#!fake link /dev/zero\n"},
      {"DANGLE.ZIP", "#!fake link NOWHERE.TXT\n"},
      {"FIFO.ZIP", "#!fake fifo\n"},
      {"DIR.ZIP", "#!fake dir\n"},
  };
  std::map<std::string, std::string> expected;
  for (const auto& [name, bytes] : kArchives) {
    Write(name, bytes);
    expected[name] = DefaultEntry(name);
  }
  Write("DESCRIPT.ION", "FIFO.ZIP old\r\n");
  TempDir tools;
  const std::string exe = tools / "notepull";
  ASSERT_TRUE(testing_util::ConfiguredCopy(exe, Fake(), Fake(), kNoDesc));

  testing_pty::PtyRun run;
  run.program = exe;
  run.args = {"*.ZIP"};
  run.working_dir = dir_.path();
  run.timeout_ms = 30000;
  testing_pty::PtyResult r = testing_pty::RunOnPty(run);
  ASSERT_EQ(r.error, "");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.final_lflag & ICANON, 0u);
  std::string catalog = File("DESCRIPT.ION");
  EXPECT_EQ(EntriesByName(catalog), expected);
  EXPECT_EQ(catalog.find("PRIVATE"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(private_dir / "SECRET.TXT"), kSecret);
  EXPECT_EQ(File("SECRET.TXT"), kSecret);
  EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG")) << File("ERROR.LOG");
}

}  // namespace
