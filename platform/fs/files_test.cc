#include "platform/fs/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/dirs_fixture.h"
#include "tests/test_util.h"

namespace files {
namespace {

using testing_util::PathExists;
using testing_util::ReadFileBytes;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

constexpr std::size_t kBlock = 2048;

class FilesTest : public testing_util::DirsTest {};

// AddressSanitizer makes write calls of its own (it checks memory by
// writing it into a pipe), so the process's count says nothing about the
// code under test there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerWrites = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerWrites = true;
#else
constexpr bool kSanitizerWrites = false;
#endif
#else
constexpr bool kSanitizerWrites = false;
#endif

/// Read and write system calls made so far by this process.
struct IoCalls {
  long reads = 0;
  long writes = 0;
};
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

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  return bytes;
}

// --- ByteFile ---------------------------------------------------------------

TEST_F(FilesTest, ByteFileBlocksRoundTripAndFallShortOnlyAtTheEnd) {
  const std::string data = Pattern(3 * kFileBufferSize + 100);
  ByteFile out;
  ASSERT_EQ(out.Create("DATA.BIN"), dos::kOk);
  for (std::size_t at = 0; at < data.size(); at += kBlock) {
    ASSERT_EQ(out.Write(data.data() + at, std::min(kBlock, data.size() - at)),
              dos::kOk);
  }
  ASSERT_EQ(out.Close(), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("DATA.BIN")), data);

  ByteFile in;
  ASSERT_EQ(in.Open("DATA.BIN", Access::kRead), dos::kOk);
  std::string back;
  char block[kBlock];
  while (!in.Eof()) {
    std::size_t done = 0;
    ASSERT_EQ(in.Read(block, kBlock, done), dos::kOk);
    back.append(block, done);
    if (done < kBlock) {
      EXPECT_TRUE(in.Eof());
    }
  }
  EXPECT_EQ(back, data);
  std::size_t done = 1;
  EXPECT_EQ(in.Read(block, kBlock, done), dos::kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(in.Close(), dos::kOk);
}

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
  for (std::size_t i = 0; i < kFileBufferSize / kBlock / 2; ++i) {
    ASSERT_EQ(file.Write(block, kBlock), dos::kOk);
  }
  IoCalls after = CountIoCalls();
  // The counters themselves are read through the file system: a few calls
  // are theirs.
  EXPECT_LE(after.reads - before.reads, 4);
  if (!kSanitizerWrites) {
    EXPECT_LE(after.writes - before.writes, 1);
  }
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
  ASSERT_EQ(file.Position(pos), dos::kOk);
  EXPECT_EQ(pos, 100010);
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
  EXPECT_TRUE(file.Eof());
  ASSERT_EQ(file.Size(size), dos::kOk);
  EXPECT_EQ(size, 200004);
  ASSERT_EQ(file.Seek(200000), dos::kOk);
  EXPECT_FALSE(file.Eof());
  ASSERT_EQ(file.Read(block, kBlock, done), dos::kOk);
  EXPECT_EQ(std::string(block, done), "tail");

  // Cut the file short.
  ASSERT_EQ(file.Seek(150000), dos::kOk);
  ASSERT_EQ(file.Truncate(), dos::kOk);
  expected.resize(150000);
  ASSERT_EQ(file.Size(size), dos::kOk);
  EXPECT_EQ(size, 150000);
  EXPECT_TRUE(file.Eof());
  ASSERT_EQ(file.Close(), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("DATA.BIN")), expected);
}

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
  ASSERT_EQ(symlink("OTHER/../PLAIN.TXT", Host("ROUND.TXT").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE.TXT", Host("DANGLING.TXT").c_str()), 0);
  ASSERT_EQ(symlink("SUB", Host("TODIR").c_str()), 0);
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
    ByteFile file;
    EXPECT_EQ(file.Open(c.name, c.access, {.links = c.links}), c.expected)
        << c.name << " access " << int(c.access);
    EXPECT_EQ(file.IsOpen(), c.expected == dos::kOk) << c.name;
  }
}

// In a directory others can write to, whose link or file it is decides:
// a link leads only to a file of its own owner, and a file with a second
// name is never written in place (it may be a hard link to a file outside).
TEST_F(FilesTest, LinksLeadOnlyToTheirOwnersFilesAndHardLinksStayUnwritten) {
  constexpr uid_t kOther = 65534;
  Make("MINE.TXT", "mine");
  Make("THEIRS.TXT", "theirs");
  ASSERT_EQ(chown(Host("THEIRS.TXT").c_str(), kOther, kOther), 0);
  ASSERT_EQ(symlink("MINE.TXT", Host("TOMINE").c_str()), 0);
  ASSERT_EQ(symlink("THEIRS.TXT", Host("TOTHEIRS").c_str()), 0);
  // The other user's own link to their own file.
  ASSERT_EQ(symlink("THEIRS.TXT", Host("THEIRLNK").c_str()), 0);
  ASSERT_EQ(lchown(Host("THEIRLNK").c_str(), kOther, kOther), 0);
  // A link to a link is never followed past the first.
  ASSERT_EQ(symlink("TOMINE", Host("TWICE").c_str()), 0);
  TempDir elsewhere;
  WriteFileBytes(elsewhere / "OUT.TXT", "outside");
  ASSERT_EQ(symlink((elsewhere / "OUT.TXT").c_str(), Host("OUTLINK").c_str()),
            0);
  ASSERT_EQ(link((elsewhere / "OUT.TXT").c_str(), Host("HARD.TXT").c_str()), 0);
  struct Case {
    const char* name;
    Access access;
    OpenOptions options;
    dos::Error expected;
  } cases[] = {
      {"TOMINE", Access::kRead, {.links = Links::kSameOwner}, dos::kOk},
      {"TOMINE",
       Access::kReadWrite,
       {.links = Links::kSameDirectory},
       dos::kOk},
      {"TOTHEIRS",
       Access::kRead,
       {.links = Links::kSameOwner},
       dos::kAccessDenied},
      {"TOTHEIRS",
       Access::kReadWrite,
       {.links = Links::kSameDirectory},
       dos::kAccessDenied},
      {"THEIRLNK",
       Access::kReadWrite,
       {.links = Links::kSameDirectory},
       dos::kOk},
      {"TWICE",
       Access::kRead,
       {.links = Links::kSameOwner},
       dos::kAccessDenied},
      {"OUTLINK", Access::kRead, {.links = Links::kSameOwner}, dos::kOk},
      {"OUTLINK",
       Access::kRead,
       {.links = Links::kSameDirectory},
       dos::kAccessDenied},
      {"HARD.TXT", Access::kRead, {}, dos::kOk},
      {"HARD.TXT", Access::kRead, {.single_link = true}, dos::kAccessDenied},
      {"HARD.TXT", Access::kWrite, {}, dos::kAccessDenied},
      {"HARD.TXT",
       Access::kReadWrite,
       {.links = Links::kSameDirectory},
       dos::kAccessDenied},
  };
  for (const Case& c : cases) {
    ByteFile file;
    EXPECT_EQ(file.Open(c.name, c.access, c.options), c.expected)
        << c.name << " access " << int(c.access);
  }
  TextFile text;
  EXPECT_EQ(text.Append("HARD.TXT"), dos::kAccessDenied);
  EXPECT_EQ(text.Rewrite("HARD.TXT"), dos::kAccessDenied);
  EXPECT_EQ(ReadFileBytes(elsewhere / "OUT.TXT"), "outside");
}

// A file the program makes in another user's directory is theirs from the
// moment it has its name, so that their own later runs can change it; one
// it makes in its own directory stays its own.
TEST_F(FilesTest, CreatedFilesGoToTheDirectorysOwnerWhereAsked) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  MakeDir("USERS");
  ASSERT_EQ(chown(Host("USERS").c_str(), 65534, 65534), 0);
  ByteFile given;
  ASSERT_EQ(given.Create("USERS\\GIVEN.TXT", {.give_to_directory_owner = true}),
            dos::kOk);
  ASSERT_EQ(given.Write("x", 1), dos::kOk);
  ASSERT_EQ(given.Close(), dos::kOk);
  TextFile log;
  ASSERT_EQ(log.Rewrite("USERS\\LOG.TXT", {.give_to_directory_owner = true}),
            dos::kOk);
  ASSERT_EQ(log.Close(), dos::kOk);
  ByteFile kept;
  ASSERT_EQ(kept.Create("USERS\\KEPT.TXT"), dos::kOk);
  ASSERT_EQ(kept.Close(), dos::kOk);
  struct stat st;
  for (const char* name : {"USERS/GIVEN.TXT", "USERS/LOG.TXT"}) {
    ASSERT_EQ(stat(Host(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << name;
    EXPECT_EQ(st.st_gid, 65534u) << name;
  }
  EXPECT_EQ(ReadFileBytes(Host("USERS/GIVEN.TXT")), "x");
  ASSERT_EQ(stat(Host("USERS/KEPT.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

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
  TempDir elsewhere;
  ASSERT_EQ(
      symlink((elsewhere / "PLANTED").c_str(), Host("DESCRIPT.@#!").c_str()),
      0);
  ByteFile bytes;
  EXPECT_EQ(bytes.Create("DESCRIPT.@#!"), dos::kAccessDenied);
  TextFile text;
  EXPECT_EQ(text.Rewrite("descript.@#!"), dos::kAccessDenied);
  EXPECT_FALSE(PathExists(elsewhere / "PLANTED"));
}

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
  ByteFile writer;
  ASSERT_EQ(writer.Open("A.TXT", Access::kWrite), dos::kOk);
  char c;
  std::size_t done;
  EXPECT_EQ(writer.Read(&c, 1, done), dos::kAccessDenied);

  TextFile input;
  ASSERT_EQ(input.Reset("A.TXT"), dos::kOk);
  EXPECT_EQ(input.Write("x"), dos::kFileNotOpenForOutput);
  TextFile output;
  ASSERT_EQ(output.Rewrite("B.TXT"), dos::kOk);
  std::string line;
  EXPECT_EQ(output.ReadLine(line), dos::kFileNotOpenForInput);
  EXPECT_TRUE(output.Eof());
}

/// A failing write: the file size limit stands in for a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit now = old_;
    now.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &now);
  }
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
    FileSizeLimit limit(kFileBufferSize);
    ByteFile bytes;
    ASSERT_EQ(bytes.Create("B.BIN"), dos::kOk);
    dos::Error e = bytes.Write(data.data(), data.size());
    dos::Error c = bytes.Close();
    EXPECT_EQ(e != dos::kOk ? e : c, dos::kDiskWriteError);

    TextFile text;
    ASSERT_EQ(text.Rewrite("T.TXT"), dos::kOk);
    e = dos::kOk;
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
    if (lines.size() > 1000) break;
  }
  return lines;
}

using Texts = std::vector<std::string>;

/// The lines of a file holding `bytes`, read until the end of the text.
Texts Lines(const std::string& bytes, bool lf_ends_line = false) {
  WriteFileBytes("T.TXT", bytes);
  TextFile file;
  EXPECT_EQ(file.Reset("T.TXT", {.open = {}, .lf_ends_line = lf_ends_line}),
            dos::kOk);
  Texts lines = ReadAllLines(file);
  EXPECT_EQ(file.Close(), dos::kOk);
  return lines;
}

TEST_F(FilesTest, TextLinesFollowTheDosRules) {
  const std::string x255(255, 'x');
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

// An entry of a directory held open is read through its descriptor: in any
// letter case (the exact spelling first, then the first variant in byte
// order), by the rules of Reset, and never through the directory's name,
// which may lead elsewhere meanwhile.
TEST_F(FilesTest, ResetInReadsAnEntryOfAHeldDirectoryInAnyCase) {
  MakeDir("held");
  MakeDir("other");
  const int held = open(Host("held").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  auto first_line = [&](std::string_view name, TextReadOptions options = {}) {
    TextFile text;
    std::string line;
    const dos::Error e = text.ResetIn(held, name, options);
    if (e != dos::kOk) return "error " + std::to_string(e);
    const std::int64_t size = text.OpenedSize();
    EXPECT_EQ(text.ReadLine(line), dos::kOk);
    return line + " (" + std::to_string(size) + ")";
  };
  Make("held/file_id.diz", "lower\r\n");
  Make("held/File_Id.Diz", "mixed\r\n");
  EXPECT_EQ(first_line("FILE_ID.DIZ"), "mixed (7)");  // 'F' < 'f'
  Make("held/FILE_ID.DIZ", "exact\r\n");
  EXPECT_EQ(first_line("FILE_ID.DIZ"), "exact (7)");
  EXPECT_EQ(first_line("NONE.TXT"), "error 2");
  // Renamed away and its name a link elsewhere: still the held directory.
  Make("other/FILE_ID.DIZ", "elsewhere\r\n");
  ASSERT_EQ(rename(Host("held").c_str(), Host("moved").c_str()), 0);
  ASSERT_EQ(symlink("other", Host("held").c_str()), 0);
  EXPECT_EQ(first_line("FILE_ID.DIZ"), "exact (7)");
  // The rules of the open hold: no link, no second name where refused.
  ASSERT_EQ(symlink("FILE_ID.DIZ", Host("moved/LINK.DIZ").c_str()), 0);
  ASSERT_EQ(
      link(Host("moved/FILE_ID.DIZ").c_str(), Host("moved/HARD.DIZ").c_str()),
      0);
  const TextReadOptions strict{
      .open = {.links = Links::kNever, .single_link = true}};
  EXPECT_EQ(first_line("LINK.DIZ", strict), "error 5");
  EXPECT_EQ(first_line("HARD.DIZ", strict), "error 5");
  EXPECT_EQ(first_line("FILE_ID.DIZ", strict), "error 5");
  EXPECT_EQ(first_line("File_Id.Diz", strict), "mixed (7)");
  close(held);
}

TEST_F(FilesTest, TextLineEndsSplitAcrossTheBuffer) {
  // The last byte of the first buffer load is a CR, Ctrl-Z or LF.
  const std::string first(kFileBufferSize - 1, 'a');
  const std::string a255(255, 'a');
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
  EXPECT_EQ(ReadFileBytes(Host("OUT.TXT")), "");
  ASSERT_EQ(file.Close(), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("OUT.TXT")), "entry\r\n");
  {
    TextFile dropped;
    ASSERT_EQ(dropped.Rewrite("OUT2.TXT"), dos::kOk);
    ASSERT_EQ(dropped.Write("flushed by the destructor"), dos::kOk);
  }
  EXPECT_EQ(ReadFileBytes(Host("OUT2.TXT")), "flushed by the destructor");
}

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
  TextFile file;
  EXPECT_EQ(file.Append("MISSING.TXT"), dos::kFileNotFound);
  EXPECT_EQ(file.Append("RO.TXT"), dos::kAccessDenied);
  EXPECT_EQ(file.Append("PIPE"), dos::kAccessDenied);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(PathExists(Host("MISSING.TXT")));
  EXPECT_EQ(ReadFileBytes(Host("RO.TXT")), "keep\x1A");
}

TEST_F(FilesTest, TextResetRefusesFifosAndUnwantedLinks) {
  MakeFifo("PIPE");
  Make("SECRET.TXT", "private\r\n");
  ASSERT_EQ(symlink(Host("SECRET.TXT").c_str(), Host("FILE_ID.DIZ").c_str()),
            0);
  TextFile file;
  EXPECT_EQ(file.Reset("PIPE"), dos::kAccessDenied);
  EXPECT_EQ(file.Reset("FILE_ID.DIZ", {.open = {.links = Links::kNever}}),
            dos::kAccessDenied);
  EXPECT_EQ(file.Reset("FILE_ID.DIZ"), dos::kOk);
  EXPECT_EQ(file.Reset("MISSING.TXT"), dos::kFileNotFound);
}

}  // namespace
}  // namespace files
