/*
 * Checks a DOS-style file layer against a real directory on the Linux host: buffered binary and
 * text files, erase, rename and replace, and DOS attributes. A test prepares host files through
 * the fixture, calls the layer with DOS names, and then looks at the result through host paths or
 * raw system calls, so the layer is not its own witness. The fixture makes a temporary directory
 * current, which lets bare names such as "DATA.BIN" resolve there. The current directory, drive
 * state, size limit and I/O counters belong to the whole process, so tests that change them must
 * put them back. Tables of cases carry most of the rules, and some run on one file from row to
 * row, where the order of the rows matters.
 */
#include "platform/files.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/attributes.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "tests/test_util.h"

namespace files {
namespace {

using testing_util::PathExists;
using testing_util::ReadFileBytes;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

// Block size for the ByteFile loops. Tests that divide kFileBufferSize by it count whole blocks
// only.
constexpr std::size_t kBlock = 2048;

// Gives a test its own temporary directory as the current one. GoogleTest builds a new fixture
// object for each test, so files left by one test are not seen by the next.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory changes before the drives are reset, so the reset runs with the test's
    // directory current. TearDown keeps the same order for the way back.
    chdir_.emplace(dir_.path());
    drives::ResetDrives();
  }
  void TearDown() override {
    // Ends the directory change while dir_ still exists; dir_ itself goes only when the fixture is
    // destroyed.
    chdir_.reset();
    drives::ResetDrives();
  }

  // Host path with the exact spelling given. The names passed to the code under test are DOS names
  // instead, which match host files whatever their case, so the two must not be mixed up in checks
  // of spelling.
  std::string Host(const std::string& name) const { return dir_ / name; }
  void Make(const std::string& name, const std::string& bytes) {
    WriteFileBytes(Host(name), bytes);
  }
  // Writes first and drops the write permission after, since a 0444 file could not be filled by an
  // ordinary user. A failed ASSERT here leaves only the helper; the calling test goes on.
  void MakeReadOnly(const std::string& name, const std::string& bytes) {
    Make(name, bytes);
    ASSERT_EQ(chmod(Host(name).c_str(), 0444), 0);
  }
  void MakeFifo(const std::string& name) {
    ASSERT_EQ(mkfifo(Host(name).c_str(), 0666), 0);
  }

  // Declared before chdir_ on purpose of lifetime: members are destroyed in reverse order, so the
  // directory outlives the object that made it current.
  TempDir dir_;
  std::optional<testing_util::ScopedChdir> chdir_;
};

/// Read and write system calls made so far by this process.
struct IoCalls {
  long reads = 0;
  long writes = 0;
};
// Takes a snapshot from the kernel's per-process counters; tests subtract two of them. The colon
// stays part of the key because the stream splits on white space alone, and keys other than the
// two wanted are read and dropped.
IoCalls CountIoCalls() {
  std::ifstream in("/proc/self/io");
  IoCalls calls;
  std::string key;
  long value;
  while (in >> key >> value) {
    if (key == "syscr:") calls.reads = value;
    if (key == "syscw:") calls.writes = value;
  }
  return calls;
}

// Makes repeatable test bytes. With i * 7 alone the data would repeat every 256 bytes, and a block
// taken from the wrong offset could look right. The i / 251 term breaks that: byte 0 is 0, while
// byte 256 is (1792 + 1) & 0xFF = 1.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  return bytes;
}

// --- ByteFile ---------------------------------------------------------------

TEST_F(FilesTest, ByteFileBlocksRoundTripAndFallShortOnlyAtTheEnd) {
  // Three buffer loads and 100 bytes more, so the data passes through several refills and flushes
  // and ends in the middle of a buffer.
  const std::string data = Pattern(3 * kFileBufferSize + 100);
  ByteFile out;
  ASSERT_EQ(out.Create("DATA.BIN"), dos::kOk);
  for (std::size_t at = 0; at < data.size(); at += kBlock) {
    // The last piece is cut to what is left of data, so no byte past its end is handed to Write.
    ASSERT_EQ(out.Write(data.data() + at, std::min(kBlock, data.size() - at)),
              dos::kOk);
  }
  ASSERT_EQ(out.Close(), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("DATA.BIN")), data);

  ByteFile in;
  ASSERT_EQ(in.Open("DATA.BIN", Access::kRead), dos::kOk);
  std::string back;
  char block[kBlock];
  // Eof must turn true as soon as the last byte has been handed out, not after a further empty
  // read. A block that comes back short is allowed only when it is the last one.
  while (!in.Eof()) {
    std::size_t done = 0;
    ASSERT_EQ(in.Read(block, kBlock, done), dos::kOk);
    back.append(block, done);
    if (done < kBlock) {
      EXPECT_TRUE(in.Eof());
    }
  }
  EXPECT_EQ(back, data);
  // Starts at 1 so that the check for 0 proves Read sets the count itself. Reading at the end of
  // the file is a success with nothing delivered, not an error.
  std::size_t done = 1;
  EXPECT_EQ(in.Read(block, kBlock, done), dos::kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(in.Close(), dos::kOk);
}

// Compares system call counts around many small transfers. Unbuffered code would need a call for
// every block and go over the limits below.
TEST_F(FilesTest, ByteFileBlocksAreServedFromTheBuffer) {
  const std::string data = Pattern(kFileBufferSize);
  Make("DATA.BIN", data);
  ByteFile file;
  ASSERT_EQ(file.Open("DATA.BIN"), dos::kOk);
  char block[kBlock];
  IoCalls before = CountIoCalls();
  for (std::size_t i = 0; i < kFileBufferSize / kBlock; ++i) {
    std::size_t done = 0;
    ASSERT_EQ(file.Read(block, kBlock, done), dos::kOk);
    ASSERT_EQ(done, kBlock);
  }
  // The reads have used up the whole file, so these writes extend it from its end. They add up to
  // half a buffer at most, which is why a single write call is the most they may cost.
  for (std::size_t i = 0; i < kFileBufferSize / kBlock / 2; ++i) {
    ASSERT_EQ(file.Write(block, kBlock), dos::kOk);
  }
  // Taken before Close, so a flush done by Close is not counted.
  IoCalls after = CountIoCalls();
  // The counters themselves are read through the file system: a few calls
  // are theirs.
  EXPECT_LE(after.reads - before.reads, 4);
  EXPECT_LE(after.writes - before.writes, 1);
  EXPECT_EQ(file.Close(), dos::kOk);
}

TEST_F(FilesTest, ByteFileSeekSizeAndEofCountBufferedBytes) {
  std::string expected = Pattern(200000);
  Make("DATA.BIN", expected);
  ByteFile file;
  ASSERT_EQ(file.Open("DATA.BIN"), dos::kOk);
  char block[kBlock];
  std::size_t done = 0;
  ASSERT_EQ(file.Read(block, kBlock, done), dos::kOk);

  // Overwrite inside the file, then read across the new bytes.
  ASSERT_EQ(file.Seek(100000), dos::kOk);
  ASSERT_EQ(file.Write("0123456789", 10), dos::kOk);
  expected.replace(100000, 10, "0123456789");
  std::int64_t pos = 0;
  // The position is the logical one, 100000 + 10 = 100010, whether or not the ten bytes have
  // reached the host yet.
  ASSERT_EQ(file.Position(pos), dos::kOk);
  EXPECT_EQ(pos, 100010);
  // Twenty bytes from 99995 cover 5 old bytes, the 10 new ones and 5 old ones again, so both edges
  // of the overwritten part are checked.
  ASSERT_EQ(file.Seek(99995), dos::kOk);
  ASSERT_EQ(file.Read(block, 20, done), dos::kOk);
  EXPECT_EQ(std::string(block, done), expected.substr(99995, 20));

  // Extend past the end: size and end of file see the buffered bytes.
  std::int64_t size = 0;
  ASSERT_EQ(file.Size(size), dos::kOk);
  EXPECT_EQ(size, 200000);
  ASSERT_EQ(file.Seek(size), dos::kOk);
  EXPECT_TRUE(file.Eof());
  ASSERT_EQ(file.Write("tail", 4), dos::kOk);
  expected += "tail";
  // The write moved the end along with the position: both are now 200004, so the file is still at
  // its end.
  EXPECT_TRUE(file.Eof());
  ASSERT_EQ(file.Size(size), dos::kOk);
  EXPECT_EQ(size, 200004);
  // Going back over the four new bytes must end the end-of-file state. The read that follows asks
  // for a full block and gets just those four.
  ASSERT_EQ(file.Seek(200000), dos::kOk);
  EXPECT_FALSE(file.Eof());
  ASSERT_EQ(file.Read(block, kBlock, done), dos::kOk);
  EXPECT_EQ(std::string(block, done), "tail");

  // Cut the file short.
  ASSERT_EQ(file.Seek(150000), dos::kOk);
  // Truncate takes no length: it cuts at the current position, here 150000, and leaves the
  // position there, which is now the end of the file.
  ASSERT_EQ(file.Truncate(), dos::kOk);
  expected.resize(150000);
  ASSERT_EQ(file.Size(size), dos::kOk);
  EXPECT_EQ(size, 150000);
  EXPECT_TRUE(file.Eof());
  ASSERT_EQ(file.Close(), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("DATA.BIN")), expected);
}

// Opens names of several kinds with different access and link rules and compares the DOS error.
// Refusals must come back as errors, without blocking and without leaving the object open.
TEST_F(FilesTest, OpenRefusesWhatIsNotAWritableRegularFile) {
  MakeReadOnly("RO.TXT", "keep");
  Make("PLAIN.TXT", "x");
  ASSERT_EQ(mkdir(Host("SUB").c_str(), 0755), 0);
  MakeFifo("PIPE");
  ASSERT_EQ(symlink("PLAIN.TXT", Host("LINK.TXT").c_str()), 0);
  // Links a batch must not follow out of its directory.
  ASSERT_EQ(mkdir(Host("OTHER").c_str(), 0755), 0);
  Make("OTHER/FAR.TXT", "far");
  ASSERT_EQ(symlink("OTHER/FAR.TXT", Host("FAR.TXT").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "OTHER/FAR.TXT").c_str(), Host("ABS.TXT").c_str()),
            0);
  // This link leaves the directory and comes back to it. It is accepted under kSameDirectory, so
  // the place where the link ends up counts, not the text stored in it.
  ASSERT_EQ(symlink("OTHER/../PLAIN.TXT", Host("ROUND.TXT").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE.TXT", Host("DANGLING.TXT").c_str()), 0);
  // The target lies in the same directory, so the link rule would let it pass; it is refused for
  // being a directory.
  ASSERT_EQ(symlink("SUB", Host("TODIR").c_str()), 0);
  // One row for each open; the same name appears more than once where the access or the link rule
  // changes the answer.
  struct Case {
    const char* name;
    Access access;
    Links links;
    dos::Error expected;
  } cases[] = {
      {"PLAIN.TXT", Access::kReadWrite, Links::kFollow, dos::kOk},
      {"MISSING.TXT", Access::kRead, Links::kFollow, dos::kFileNotFound},
      {"NODIR\\X.TXT", Access::kRead, Links::kFollow, dos::kPathNotFound},
      {"RO.TXT", Access::kRead, Links::kFollow, dos::kOk},
      {"RO.TXT", Access::kWrite, Links::kFollow, dos::kAccessDenied},
      {"RO.TXT", Access::kReadWrite, Links::kFollow, dos::kAccessDenied},
      {"SUB", Access::kRead, Links::kFollow, dos::kAccessDenied},
      {"SUB", Access::kReadWrite, Links::kFollow, dos::kAccessDenied},
      // A FIFO without a writer would block an ordinary open for reading.
      {"PIPE", Access::kRead, Links::kFollow, dos::kAccessDenied},
      {"PIPE", Access::kWrite, Links::kFollow, dos::kAccessDenied},
      {"PIPE", Access::kReadWrite, Links::kFollow, dos::kAccessDenied},
      {"LINK.TXT", Access::kRead, Links::kFollow, dos::kOk},
      {"LINK.TXT", Access::kRead, Links::kNever, dos::kAccessDenied},
      {"LINK.TXT", Access::kReadWrite, Links::kSameDirectory, dos::kOk},
      {"ROUND.TXT", Access::kReadWrite, Links::kSameDirectory, dos::kOk},
      {"FAR.TXT", Access::kRead, Links::kSameDirectory, dos::kAccessDenied},
      {"ABS.TXT", Access::kReadWrite, Links::kSameDirectory,
       dos::kAccessDenied},
      {"DANGLING.TXT", Access::kRead, Links::kSameDirectory,
       dos::kFileNotFound},
      {"TODIR", Access::kRead, Links::kSameDirectory, dos::kAccessDenied},
      {"FAR.TXT", Access::kRead, Links::kFollow, dos::kOk},
  };
  for (const Case& c : cases) {
    // A new object for each row, so IsOpen below reflects this open alone.
    ByteFile file;
    EXPECT_EQ(file.Open(c.name, c.access, {.links = c.links}), c.expected)
        << c.name << " access " << int(c.access);
    EXPECT_EQ(file.IsOpen(), c.expected == dos::kOk) << c.name;
  }
}

// Creating would empty an existing file, so the refusal has to come before anything is cut. The
// last check shows that the read-only file kept its contents.
TEST_F(FilesTest, CreateRefusesReadOnlyFilesDirectoriesAndFifos) {
  MakeReadOnly("RO.TXT", "keep");
  ASSERT_EQ(mkdir(Host("SUB").c_str(), 0755), 0);
  MakeFifo("PIPE");
  for (const char* name : {"RO.TXT", "SUB", "PIPE"}) {
    ByteFile bytes;
    EXPECT_EQ(bytes.Create(name), dos::kAccessDenied) << name;
    TextFile text;
    EXPECT_EQ(text.Rewrite(name), dos::kAccessDenied) << name;
  }
  EXPECT_EQ(ReadFileBytes(Host("RO.TXT")), "keep");
}

TEST_F(FilesTest, CreateNeverMakesAFileThroughADanglingLink) {
  // A second directory outside the current one. A plain open with O_CREAT follows a dangling link
  // and makes its target, so the last check looks for the file there.
  TempDir elsewhere;
  ASSERT_EQ(
      symlink((elsewhere / "PLANTED").c_str(), Host("DESCRIPT.@#!").c_str()),
      0);
  ByteFile bytes;
  EXPECT_EQ(bytes.Create("DESCRIPT.@#!"), dos::kAccessDenied);
  TextFile text;
  // The lower-case spelling must find the same link. Treating the name as new would put a second
  // file beside it.
  EXPECT_EQ(text.Rewrite("descript.@#!"), dos::kAccessDenied);
  EXPECT_FALSE(PathExists(elsewhere / "PLANTED"));
}

// The DOS name finds the host file whatever its case. The existing file is emptied and keeps its
// spelling; without the lookup a case-sensitive host would end up with two files.
TEST_F(FilesTest, CreateEmptiesAnExistingFileUnderItsHostSpelling) {
  Make("descript.ion", "old text");
  ByteFile file;
  ASSERT_EQ(file.Create("DESCRIPT.ION"), dos::kOk);
  EXPECT_EQ(file.HostPath(), "descript.ion");
  ASSERT_EQ(file.Write("new", 3), dos::kOk);
  ASSERT_EQ(file.Close(), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("descript.ion")), "new");
  EXPECT_FALSE(PathExists(Host("DESCRIPT.ION")));
}

TEST_F(FilesTest, ClosedFilesReport103) {
  ByteFile bytes;
  char c;
  std::size_t done;
  EXPECT_EQ(bytes.Read(&c, 1, done), dos::kFileNotOpen);
  EXPECT_EQ(bytes.Write(&c, 1), dos::kFileNotOpen);
  EXPECT_EQ(bytes.Close(), dos::kFileNotOpen);
  // A closed file counts as being at its end, so a loop that runs until Eof stops instead of
  // spinning on errors.
  EXPECT_TRUE(bytes.Eof());
  TextFile text;
  std::string line;
  EXPECT_EQ(text.ReadLine(line), dos::kFileNotOpen);
  EXPECT_EQ(text.Write("x"), dos::kFileNotOpen);
  EXPECT_EQ(text.Close(), dos::kFileNotOpen);
}

TEST_F(FilesTest, AccessModeAndDirectionAreEnforced) {
  Make("A.TXT", "abc\r\n");
  ByteFile reader;
  ASSERT_EQ(reader.Open("A.TXT", Access::kRead), dos::kOk);
  EXPECT_EQ(reader.Write("x", 1), dos::kAccessDenied);
  EXPECT_EQ(reader.Truncate(), dos::kAccessDenied);
  // The reader still has the file open here; a second object may open the same file at the same
  // time.
  ByteFile writer;
  ASSERT_EQ(writer.Open("A.TXT", Access::kWrite), dos::kOk);
  char c;
  std::size_t done;
  EXPECT_EQ(writer.Read(&c, 1, done), dos::kAccessDenied);

  // Text files have a direction instead of an access mode: Reset gives input, Rewrite gives
  // output. Using the wrong one has its own error codes, distinct from the one for a closed file.
  TextFile input;
  ASSERT_EQ(input.Reset("A.TXT"), dos::kOk);
  EXPECT_EQ(input.Write("x"), dos::kFileNotOpenForOutput);
  TextFile output;
  ASSERT_EQ(output.Rewrite("B.TXT"), dos::kOk);
  std::string line;
  EXPECT_EQ(output.ReadLine(line), dos::kFileNotOpenForInput);
  // As with a closed file, the end is reported so that a reading loop ends.
  EXPECT_TRUE(output.Eof());
}

/// A failing write: the file size limit stands in for a full disk.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit drops, because its default action kills the process; once
  // ignored, the write fails with EFBIG instead. Only the soft limit changes, so the destructor
  // can raise it again without privileges. The limit holds for the whole process while the object
  // lives.
  explicit FileSizeLimit(rlim_t limit) {
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit now = old_;
    now.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &now);
  }
  // Undoes the steps in reverse, so the default signal action is not back while the low limit
  // still holds.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_;
  sighandler_t old_handler_;
};

TEST_F(FilesTest, FailedWritesReport101) {
  const std::string data = Pattern(3 * kFileBufferSize);
  {
    // Declared before the files, so it is destroyed after them and any flush they do on the way
    // out still meets the limit.
    FileSizeLimit limit(kFileBufferSize);
    ByteFile bytes;
    ASSERT_EQ(bytes.Create("B.BIN"), dos::kOk);
    dos::Error e = bytes.Write(data.data(), data.size());
    dos::Error c = bytes.Close();
    // Buffered data may fail in Write or only when Close flushes it. The first error counts, and
    // either place is accepted.
    EXPECT_EQ(e != dos::kOk ? e : c, dos::kDiskWriteError);

    TextFile text;
    ASSERT_EQ(text.Rewrite("T.TXT"), dos::kOk);
    e = dos::kOk;
    // A piece is one byte smaller than the buffer, so the first one can be held back without a
    // system call. Three of them are well over the limit of one buffer, so an error must show up
    // by Close at the latest.
    for (int i = 0; i < 3 && e == dos::kOk; ++i) {
      e = text.Write(data.substr(0, kFileBufferSize - 1));
    }
    c = text.Close();
    EXPECT_EQ(e != dos::kOk ? e : c, dos::kDiskWriteError);
  }
}

// --- TextFile ---------------------------------------------------------------

std::vector<std::string> ReadAllLines(TextFile& file) {
  std::vector<std::string> lines;
  while (!file.Eof()) {
    std::string line;
    EXPECT_EQ(file.ReadLine(line), dos::kOk);
    lines.push_back(line);
    // Stops a loop whose Eof never turns true. A file of exactly 1000 lines still ends through
    // Eof, since the break needs 1001.
    if (lines.size() > 1000) break;
  }
  return lines;
}

using Texts = std::vector<std::string>;

/// The lines of a file holding `bytes`, read until the end of the text.
Texts Lines(const std::string& bytes, bool lf_ends_line = false) {
  // Uses the bare name, so it depends on the fixture's current directory. The file is overwritten
  // on each call.
  WriteFileBytes("T.TXT", bytes);
  TextFile file;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_EQ(file.Reset("T.TXT", {.open = {}, .lf_ends_line = lf_ends_line}),
            dos::kOk);
  Texts lines = ReadAllLines(file);
  EXPECT_EQ(file.Close(), dos::kOk);
  return lines;
}

// CR ends a line and an LF right after it belongs to the same line end. So "A\r\r\nB" gives "A",
// an empty line and "B": the first CR ends A, the second CR with its LF ends an empty line. A line
// end at the close of the text starts no further line.
TEST_F(FilesTest, TextLinesFollowTheDosRules) {
  const std::string x255(255, 'x');
  // Where a letter from A to F follows Ctrl-Z the literal is split, because a hex escape takes in
  // all hex digits after it and "\x1AB" would be a single escape. The row with 1000 characters
  // shows that Ctrl-Z is still noticed while the excess of a long line is skipped.
  struct Case {
    std::string bytes;
    bool lf_ends_line;
    Texts lines;
  } cases[] = {
      {"", false, {}},
      {"A", false, {"A"}},
      {"A\r\n", false, {"A"}},
      {"A\r\nB\r\n", false, {"A", "B"}},
      {"A\r\n\r\n", false, {"A", ""}},
      {"A\rB", false, {"A", "B"}},
      {"A\r\r\nB", false, {"A", "", "B"}},
      // A bare LF is an ordinary character, unless asked otherwise.
      {"A\nB\r\n", false, {"A\nB"}},
      {"A\n\rB", false, {"A\n", "B"}},
      {"A\nB\r\nC", true, {"A", "B", "C"}},
      {"A\r\nB", true, {"A", "B"}},
      {"A\n\nB", true, {"A", "", "B"}},
      // Ctrl-Z ends the text, also inside a line.
      {"\x1A", false, {}},
      {"A\r\nB\x1A"
       "C\r\nD\r\n",
       false,
       {"A", "B"}},
      {"A\r\n\x1A\r\nB", false, {"A"}},
      {"tab\there\r\n", false, {"tab\there"}},
      // Only 255 characters of a line are kept; the rest is skipped.
      {x255 + "\r\nB", false, {x255, "B"}},
      {x255 + "yz\r\nB", false, {x255, "B"}},
      {std::string(300, 'x') + "\r\nB", false, {x255, "B"}},
      {std::string(1000, 'x') + "\x1A"
                                "B",
       false,
       {x255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.bytes, c.lf_ends_line), c.lines)
        << testing::PrintToString(c.bytes) << " lf " << c.lf_ends_line;
  }
}

TEST_F(FilesTest, TextLineEndsSplitAcrossTheBuffer) {
  // The last byte of the first buffer load is a CR, Ctrl-Z or LF.
  const std::string first(kFileBufferSize - 1, 'a');
  const std::string a255(255, 'a');
  // In most rows the last byte of the load is a CR whose LF comes with the next load. If that LF
  // were not remembered as part of the line end, the next line would read "\nB", or an extra empty
  // line would appear where LF ends lines. The last row reaches the same spot with 3 + (size - 4)
  // bytes ahead of its CR.
  struct Case {
    std::string bytes;
    bool lf_ends_line;
    Texts lines;
  } cases[] = {
      {first + "\r\nB\r\n", false, {a255, "B"}},
      {first + "\rB\r\n", false, {a255, "B"}},
      {first + "\r\n", false, {a255}},
      {first + "\r\n", true, {a255}},
      {first + "\nB\r\n", true, {a255, "B"}},
      {first + "\x1A"
               "B\r\n",
       false,
       {a255}},
      {"A\r\n" + std::string(kFileBufferSize - 4, 'b') + "\r\nC",
       false,
       {"A", std::string(255, 'b'), "C"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.bytes, c.lf_ends_line), c.lines)
        << c.bytes.size() << " bytes, lf " << c.lf_ends_line;
  }
}

TEST_F(FilesTest, TextReadServesManyLinesFromOneRead) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  // The text is 9890 bytes and has to fit into one buffer load; otherwise more reads would be
  // legitimate and the limit below would mean nothing.
  ASSERT_LT(bytes.size(), kFileBufferSize);
  Make("T.TXT", bytes);
  TextFile file;
  ASSERT_EQ(file.Reset("T.TXT"), dos::kOk);
  IoCalls before = CountIoCalls();
  std::vector<std::string> lines = ReadAllLines(file);
  IoCalls after = CountIoCalls();
  EXPECT_EQ(lines.size(), 1000u);
  EXPECT_LE(after.reads - before.reads, 4);
}

TEST_F(FilesTest, TextWriteEndsLinesWithCrLfAndEmptiesOnRewrite) {
  // Longer than the new text, so any leftover would show up behind it if Rewrite did not empty the
  // file.
  Make("OUT.TXT", "old contents that are longer");
  TextFile file;
  ASSERT_EQ(file.Rewrite("OUT.TXT"), dos::kOk);
  ASSERT_EQ(file.Write("one"), dos::kOk);
  ASSERT_EQ(file.WriteLn(" two"), dos::kOk);
  ASSERT_EQ(file.WriteLn(), dos::kOk);
  ASSERT_EQ(file.Close(), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("OUT.TXT")), "one two\r\n\r\n");
}

TEST_F(FilesTest, TextOutputIsWrittenAtClose) {
  TextFile file;
  ASSERT_EQ(file.Rewrite("OUT.TXT"), dos::kOk);
  ASSERT_EQ(file.WriteLn("entry"), dos::kOk);
  // Rewrite has already created the file on the host, but the line is still in the buffer, so the
  // file is empty at this point.
  EXPECT_EQ(ReadFileBytes(Host("OUT.TXT")), "");
  ASSERT_EQ(file.Close(), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("OUT.TXT")), "entry\r\n");
  {
    // Never closed explicitly: leaving the block has to flush it, so the host file is read only
    // after the block.
    TextFile dropped;
    ASSERT_EQ(dropped.Rewrite("OUT2.TXT"), dos::kOk);
    ASSERT_EQ(dropped.Write("flushed by the destructor"), dos::kOk);
  }
  EXPECT_EQ(ReadFileBytes(Host("OUT2.TXT")), "flushed by the destructor");
}

// Append looks for the old end-of-text mark near the end only. With 127 bytes behind it the mark
// is the first of the last 128 bytes and the file is cut there; with 128 behind it, it is out of
// range and stays as data. The first mark in range wins, so "abc", mark, "def", mark becomes
// "abcX".
TEST_F(FilesTest, AppendCutsAtTheFirstCtrlZAmongTheLast128Bytes) {
  const std::string a200(200, 'a');
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "X"},
      {"abc", "abcX"},
      {"abc\x1A", "abcX"},
      {"abc\x1A"
       "def\x1A",
       "abcX"},
      {"\x1A", "X"},
      // 128 bytes from the end is still in; 129 is not.
      {"c\x1A" + std::string(126, 'b'), "cX"},
      {"c\x1A" + std::string(127, 'b'), "cX"},
      {"c\x1A" + std::string(128, 'b'), "c\x1A" + std::string(128, 'b') + "X"},
      {a200 + "\x1A" + a200, a200 + "\x1A" + a200 + "X"},
      {a200 + "\x1A"
              "tail\x1A",
       a200 + "X"},
  };
  for (const Case& c : cases) {
    Make("LOG.TXT", c.before);
    TextFile file;
    ASSERT_EQ(file.Append("LOG.TXT"), dos::kOk);
    ASSERT_EQ(file.Write("X"), dos::kOk);
    ASSERT_EQ(file.Close(), dos::kOk);
    EXPECT_EQ(ReadFileBytes(Host("LOG.TXT")), c.after)
        << testing::PrintToString(c.before);
  }
}

TEST_F(FilesTest, AppendNeedsAnExistingWritableFile) {
  MakeReadOnly("RO.TXT", "keep\x1A");
  MakeFifo("PIPE");
  // One object serves all three attempts, so a failed Append must leave it closed and ready for
  // another.
  TextFile file;
  EXPECT_EQ(file.Append("MISSING.TXT"), dos::kFileNotFound);
  EXPECT_EQ(file.Append("RO.TXT"), dos::kAccessDenied);
  EXPECT_EQ(file.Append("PIPE"), dos::kAccessDenied);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(PathExists(Host("MISSING.TXT")));
  // The mark at the end is still there, so the refusal came before the cut.
  EXPECT_EQ(ReadFileBytes(Host("RO.TXT")), "keep\x1A");
}

TEST_F(FilesTest, TextResetRefusesFifosAndUnwantedLinks) {
  MakeFifo("PIPE");
  Make("SECRET.TXT", "private\r\n");
  ASSERT_EQ(symlink(Host("SECRET.TXT").c_str(), Host("FILE_ID.DIZ").c_str()),
            0);
  TextFile file;
  EXPECT_EQ(file.Reset("PIPE"), dos::kAccessDenied);
  // The same link is refused with kNever and accepted by the default options in the next call, so
  // following links is the default for Reset.
  EXPECT_EQ(file.Reset("FILE_ID.DIZ", {.open = {.links = Links::kNever}}),
            dos::kAccessDenied);
  EXPECT_EQ(file.Reset("FILE_ID.DIZ"), dos::kOk);
  EXPECT_EQ(file.Reset("MISSING.TXT"), dos::kFileNotFound);
}

// --- Erase, Rename, Replace -------------------------------------------------

TEST_F(FilesTest, EraseRemovesOnlyWritableFiles) {
  Make("A.TXT", "a");
  Make("lower.txt", "l");
  MakeReadOnly("RO.TXT", "r");
  ASSERT_EQ(mkdir(Host("SUB").c_str(), 0755), 0);
  EXPECT_EQ(file_ops::Erase("A.TXT"), dos::kOk);
  EXPECT_EQ(file_ops::Erase("LOWER.TXT"), dos::kOk);
  EXPECT_EQ(file_ops::Erase("A.TXT"), dos::kFileNotFound);
  EXPECT_EQ(file_ops::Erase("NODIR\\A.TXT"), dos::kPathNotFound);
  // The host would let a read-only file be removed, since unlink asks only for write permission on
  // the directory. The DOS rule needs a check of its own.
  EXPECT_EQ(file_ops::Erase("RO.TXT"), dos::kAccessDenied);
  EXPECT_EQ(file_ops::Erase("SUB"), dos::kAccessDenied);
  EXPECT_FALSE(PathExists(Host("A.TXT")));
  EXPECT_FALSE(PathExists(Host("lower.txt")));
  EXPECT_TRUE(PathExists(Host("RO.TXT")));
  EXPECT_TRUE(PathExists(Host("SUB")));
}

// The host's rename silently replaces an existing target, so an occupied name has to be refused
// first. It counts as occupied in any case: TAKEN.TXT collides with taken.txt.
TEST_F(FilesTest, RenameNeverOverwrites) {
  Make("FROM.TXT", "from");
  Make("taken.txt", "taken");
  MakeReadOnly("RO.TXT", "r");
  EXPECT_EQ(file_ops::Rename("FROM.TXT", "TAKEN.TXT"), dos::kAccessDenied);
  EXPECT_EQ(file_ops::Rename("MISSING.TXT", "NEW.TXT"), dos::kFileNotFound);
  EXPECT_EQ(file_ops::Rename("RO.TXT", "NEW.TXT"), dos::kAccessDenied);
  EXPECT_EQ(ReadFileBytes(Host("taken.txt")), "taken");
  // The source is found whatever its case, while the new name is stored exactly as given.
  EXPECT_EQ(file_ops::Rename("from.txt", "New.Txt"), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("New.Txt")), "from");
  EXPECT_FALSE(PathExists(Host("FROM.TXT")));
}

// Unlike Rename, Replace may take over an existing name. The new contents appear under the
// spelling the target already had, and the source name is gone afterwards.
TEST_F(FilesTest, ReplaceTakesTheTargetsPlaceUnderItsHostSpelling) {
  Make("descript.ion", "old");
  Make("DESCRIPT.@#!", "new");
  ASSERT_EQ(file_ops::Replace("DESCRIPT.@#!", "DESCRIPT.ION"), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("descript.ion")), "new");
  EXPECT_FALSE(PathExists(Host("DESCRIPT.ION")));
  EXPECT_FALSE(PathExists(Host("DESCRIPT.@#!")));

  // A missing target is created under the name given.
  Make("TMP", "fresh");
  ASSERT_EQ(file_ops::Replace("TMP", "NEW.TXT"), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("NEW.TXT")), "fresh");

  // A read-only target or a directory stays as it is.
  MakeReadOnly("RO.TXT", "kept");
  ASSERT_EQ(mkdir(Host("SUB").c_str(), 0755), 0);
  Make("TMP", "other");
  EXPECT_EQ(file_ops::Replace("TMP", "RO.TXT"), dos::kAccessDenied);
  EXPECT_EQ(file_ops::Replace("TMP", "SUB"), dos::kAccessDenied);
  EXPECT_EQ(file_ops::Replace("MISSING", "NEW.TXT"), dos::kFileNotFound);
  EXPECT_EQ(ReadFileBytes(Host("RO.TXT")), "kept");
  // The refused calls left the source in place, so the caller still has the new contents.
  EXPECT_EQ(ReadFileBytes(Host("TMP")), "other");
}

// --- Attributes -------------------------------------------------------------

std::optional<std::string> StoredValue(const std::string& path) {
  char value[64];
  ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  // Any failure reads as no value, including a value too large for the array. The returned length
  // is used because the value has no terminator and the binary form contains zero bytes.
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(n));
}

// All rows work on the same file, so each one also tests the change from the row before; the last
// one turns a read-only file writable again. The stored text is the sum of the bits: read-only 1,
// hidden 2, system 4 and archive 0x20 make 0x27.
TEST_F(FilesTest, AttributesRoundTripThroughModeAndDosAttrib) {
  struct Case {
    attributes::AttributeSet set;
    attributes::AttributeSet get;
    const char* stored;
  } cases[] = {
      {attributes::kArchive, attributes::kArchive, "0x20"},
      {attributes::kHidden, attributes::kHidden, "0x2"},
      {{}, {}, "0x0"},
      {attributes::kHidden | attributes::kSystem,
       attributes::kHidden | attributes::kSystem, "0x6"},
      {attributes::kReadOnly | attributes::kArchive,
       attributes::kReadOnly | attributes::kArchive, "0x21"},
      {attributes::kReadOnly | attributes::kHidden | attributes::kSystem |
           attributes::kArchive,
       attributes::kReadOnly | attributes::kHidden | attributes::kSystem |
           attributes::kArchive,
       "0x27"},
      {attributes::kArchive, attributes::kArchive,
       "0x20"},  // and writable again
  };
  Make("DESCRIPT.ION", "x");
  for (const Case& c : cases) {
    ASSERT_EQ(attributes::SetAttr("descript.ion", c.set), dos::kOk)
        << int(c.set.Byte());
    attributes::AttributeSet attr;
    ASSERT_EQ(attributes::GetAttr("DESCRIPT.ION", attr), dos::kOk);
    EXPECT_EQ(attr, c.get) << int(c.set.Byte());
    EXPECT_EQ(StoredValue(Host("DESCRIPT.ION")), c.stored);
    struct stat st;
    ASSERT_EQ(stat(Host("DESCRIPT.ION").c_str(), &st), 0);
    // Read-only is kept twice, in the stored value and as a mode without any write bit, so host
    // programs see it too.
    EXPECT_EQ((st.st_mode & 0222) == 0, c.set.Has(attributes::kReadOnly));
    ByteFile file;
    EXPECT_EQ(file.Open("DESCRIPT.ION"),
              c.set.Has(attributes::kReadOnly) ? dos::kAccessDenied : dos::kOk);
  }
}

// Samba 4.17's record after `setmode NAME +h`, and its read-only and
// hidden-archive ones: version 5, the attribute word at byte 12.
const std::string kSambaHidden(
    "\0\0\x05\0\x05\0\0\0\x11\0\0\0\x02\0\0\0\x0e\xf9\xc0\x5e\xfc\x91\xdd\x01",
    24);
// Builds a record for other attributes by changing only the low byte of the attribute word; the
// remaining 23 bytes stay equal, which lets tests compare whole records.
std::string SambaRecord(attributes::AttributeSet attr) {
  std::string record = kSambaHidden;
  record[12] = static_cast<char>(attr.Byte());
  return record;
}

// Writes the raw value past SetAttr, so tests can plant forms that SetAttr itself would not
// produce. The size is passed along because the binary form contains zero bytes.
void SetStored(const std::string& path, const std::string& value) {
  ASSERT_EQ(
      setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0),
      0);
}

// Read-only is reported if either the mode or the stored value says so. With no usable value the
// file counts as archive, and a record cut to 20 bytes is not usable even though its attribute
// word is intact. In 0x2004 only the 4 is reported, as system.
TEST_F(FilesTest, AttributesReadFromTheHost) {
  struct File {
    const char* name;
    std::optional<std::string> stored;
    bool mode_read_only;
  } files[] = {
      {"PLAIN", std::nullopt, false},
      {"RO", std::nullopt, true},
      {"TEXT", "0x22", false},
      {"SAMBA", SambaRecord(attributes::kHidden | attributes::kArchive), false},
      {"SAMBA_RO", SambaRecord(attributes::kReadOnly), false},
      {"TEXT_RO", "0x21", false},
      {"WINDOWS", "0x2004", false},  // not content indexed, system
      {"ODD", "junk", false},
      {"CUT", kSambaHidden.substr(0, 20), false},
  };
  for (const File& f : files) {
    Make(f.name, "");
    if (f.stored) SetStored(Host(f.name), *f.stored);
    // Comes after the stored value, because setting a user attribute needs write permission on the
    // file.
    if (f.mode_read_only) {
      ASSERT_EQ(chmod(Host(f.name).c_str(), 0444), 0);
    }
  }
  ASSERT_EQ(mkdir(Host("SUB").c_str(), 0755), 0);
  struct Case {
    const char* name;
    dos::Error error;
    attributes::AttributeSet attr;
  } cases[] = {
      {"PLAIN", dos::kOk, attributes::kArchive},
      {"RO", dos::kOk, attributes::kReadOnly | attributes::kArchive},
      {"TEXT", dos::kOk, attributes::kHidden | attributes::kArchive},
      {"SAMBA", dos::kOk, attributes::kHidden | attributes::kArchive},
      {"SAMBA_RO", dos::kOk, attributes::kReadOnly},
      {"TEXT_RO", dos::kOk, attributes::kReadOnly | attributes::kArchive},
      {"WINDOWS", dos::kOk, attributes::kSystem},
      {"ODD", dos::kOk,
       attributes::kArchive},  // malformed: as if there were none
      {"CUT", dos::kOk, attributes::kArchive},
      {"SUB", dos::kOk, attributes::kDirectory},
      {"MISSING", dos::kFileNotFound, {}},
      {"NODIR\\X", dos::kPathNotFound, {}},
  };
  for (const Case& c : cases) {
    attributes::AttributeSet attr;
    EXPECT_EQ(attributes::GetAttr(c.name, attr), c.error) << c.name;
    if (c.error == dos::kOk) {
      EXPECT_EQ(attr, c.attr) << c.name;
    }
  }
  EXPECT_EQ(attributes::SetAttr("MISSING", attributes::kHidden),
            dos::kFileNotFound);
  // The directory bit cannot turn a file into a directory, so it is refused here. On a real
  // directory it is accepted, so a set obtained from GetAttr can be written back with changes.
  EXPECT_EQ(attributes::SetAttr("PLAIN", attributes::kDirectory),
            dos::kAccessDenied);
  EXPECT_EQ(
      attributes::SetAttr("SUB", attributes::kDirectory | attributes::kHidden),
      dos::kOk);
  attributes::AttributeSet attr;
  EXPECT_EQ(attributes::GetAttr("SUB", attr), dos::kOk);
  EXPECT_EQ(attr, attributes::kDirectory | attributes::kHidden);
}

// Samba keeps a client's read-only in the DOS attribute alone and leaves
// the mode as it was: the file is read-only all the same.
TEST_F(FilesTest, ReadOnlyInTheDosAttributeAloneRefusesChanges) {
  // Runs the same checks for the binary and the text form. The files are erased at the end of each
  // pass, so the next one starts afresh.
  for (const std::string& stored :
       {SambaRecord(attributes::kReadOnly | attributes::kArchive),
        std::string("0x21")}) {
    // The length tells the two forms apart in a failure message: 24 for the record, 4 for the
    // text.
    SCOPED_TRACE(stored.size());
    Make("RO.TXT", "kept\r\n");
    SetStored(Host("RO.TXT"), stored);
    Make("TMP", "new");
    ByteFile byte_file;
    EXPECT_EQ(byte_file.Open("RO.TXT", Access::kReadWrite), dos::kAccessDenied);
    EXPECT_EQ(byte_file.Open("RO.TXT", Access::kWrite), dos::kAccessDenied);
    EXPECT_EQ(byte_file.Create("RO.TXT"), dos::kAccessDenied);
    TextFile text;
    EXPECT_EQ(text.Append("RO.TXT"), dos::kAccessDenied);
    EXPECT_EQ(text.Rewrite("RO.TXT"), dos::kAccessDenied);
    EXPECT_EQ(file_ops::Erase("RO.TXT"), dos::kAccessDenied);
    EXPECT_EQ(file_ops::Rename("RO.TXT", "OTHER.TXT"), dos::kAccessDenied);
    EXPECT_EQ(file_ops::Replace("TMP", "RO.TXT"), dos::kAccessDenied);
    EXPECT_EQ(ReadFileBytes(Host("RO.TXT")), "kept\r\n");
    // Reading needs no write access.
    ASSERT_EQ(text.Reset("RO.TXT"), dos::kOk);
    std::string line;
    EXPECT_EQ(text.ReadLine(line), dos::kOk);
    EXPECT_EQ(line, "kept");
    EXPECT_EQ(text.Close(), dos::kOk);

    // Clearing read-only clears the bit; the mode was writable all along.
    ASSERT_EQ(attributes::SetAttr("RO.TXT", attributes::kArchive), dos::kOk);
    EXPECT_EQ(byte_file.Open("RO.TXT", Access::kReadWrite), dos::kOk);
    EXPECT_EQ(byte_file.Close(), dos::kOk);
    EXPECT_EQ(file_ops::Erase("RO.TXT"), dos::kOk);
    EXPECT_EQ(file_ops::Erase("TMP"), dos::kOk);
  }
}

// A change replaces the DOS bits and leaves the rest of the value alone: 0x2020 set to hidden
// becomes 0x2002, where 0x2000 survives and 0x20 gives way to 2. A binary record stays binary. A
// missing or malformed value is written as text.
TEST_F(FilesTest, SetAttrKeepsTheFormFoundAndTheWindowsBits) {
  struct Case {
    const char* what;
    std::optional<std::string> stored;
    attributes::AttributeSet set;
    std::string after;
    bool mode_read_only;
  } cases[] = {
      {"none", std::nullopt, attributes::kHidden, "0x2", false},
      {"text", "0x20", attributes::kHidden, "0x2", false},
      {"text with Windows bits", "0x2020", attributes::kHidden, "0x2002",
       false},
      {"Samba archive made hidden", SambaRecord(attributes::kArchive),
       attributes::kHidden, SambaRecord(attributes::kHidden), false},
      {"Samba read-only cleared",
       SambaRecord(attributes::kReadOnly | attributes::kArchive),
       attributes::kHidden, SambaRecord(attributes::kHidden), false},
      {"Samba made read-only", SambaRecord(attributes::kArchive),
       attributes::kReadOnly | attributes::kArchive,
       SambaRecord(attributes::kReadOnly | attributes::kArchive), true},
      {"malformed", "junk", attributes::kSystem, "0x4", false},
  };
  for (const Case& c : cases) {
    Make("F.TXT", "x");
    if (c.stored) SetStored(Host("F.TXT"), *c.stored);
    ASSERT_EQ(attributes::SetAttr("F.TXT", c.set), dos::kOk) << c.what;
    EXPECT_EQ(StoredValue(Host("F.TXT")), c.after) << c.what;
    struct stat st;
    ASSERT_EQ(stat(Host("F.TXT").c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IWUSR) == 0, c.mode_read_only) << c.what;
    attributes::AttributeSet attr;
    ASSERT_EQ(attributes::GetAttr("F.TXT", attr), dos::kOk);
    EXPECT_EQ(attr, c.set) << c.what;
    // Clears read-only first, since Erase would refuse the file and the next row could not start
    // with a new one.
    ASSERT_EQ(attributes::SetAttr("F.TXT", {}), dos::kOk);
    ASSERT_EQ(file_ops::Erase("F.TXT"), dos::kOk);
  }
}

// Where the file system keeps no user attributes (ramfs here), hidden and
// system read as 0 and setting them is no error.  Runs in a child with its
// own mount namespace, so nothing is mounted for anyone else.
TEST_F(FilesTest, AttributesWithoutUserXattrs) {
  const std::string mnt = Host("ramfs");
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  // The child alone enters the new namespace; the parent only waits and judges the exit status.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: leave the shared namespace, make its mounts private so that nothing
    // spreads back, and only then mount.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", mnt.c_str(), "ramfs", 0, nullptr) != 0) {
      // 77 means skipped and cannot be mistaken for a result, as the four failure bits add up to
      // 15 at most. _exit also keeps the child from running the parent's cleanup, such as
      // destructors and exit handlers.
      _exit(77);
    }
    WriteFileBytes(mnt + "/F.TXT", "x");
    std::string name = "RAMFS\\F.TXT";
    attributes::AttributeSet attr;
    // Assertions in the child would not be counted by the parent, so each check sets a bit in the
    // exit status. A status of 10, for example, means that both GetAttr checks failed.
    int failures = 0;
    if (attributes::SetAttr(name, attributes::kHidden | attributes::kSystem |
                                      attributes::kArchive) != dos::kOk)
      failures |= 1;
    if (attributes::GetAttr(name, attr) != dos::kOk ||
        attr != attributes::kArchive)
      failures |= 2;
    if (attributes::SetAttr(
            name, attributes::kReadOnly | attributes::kHidden) != dos::kOk)
      failures |= 4;
    // Read-only survives because the mode holds it. Hidden has nowhere to go, and archive appears
    // although it was not set, as it does for a file without a stored value.
    if (attributes::GetAttr(name, attr) != dos::kOk ||
        attr != (attributes::kReadOnly | attributes::kArchive)) {
      failures |= 8;
    }
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so this has to hold before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount ramfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks, bit mask";
}

}  // namespace
}  // namespace files
