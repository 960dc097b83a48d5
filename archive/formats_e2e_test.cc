// The formats the program reads itself (notepull-reader): LZH, RAR 4 and 5,
// 7z, CAB and TAR, made with the real tools where Debian has a writer
// (jlha, 7z, gcab, tar) and, for RAR, which none writes, by the test from
// the format's documented layout.  The reader run alone on each, then the
// real program's batch, as cron runs it, at one archiver at a time and
// eight.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/configured_copy.h"
#include "tests/hostile_ground.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::DizSegment;
using testing_util::kJobs;
using testing_util::PathExists;
using testing_util::Quoted;
using testing_util::ReadFileBytes;
using testing_util::Sh;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

// Writes a RAR archive of one member: KIND rar4 or rar5, the member's
// NAME, the file of its bytes, FLAGS (comma-separated: "enc" its data
// encrypted, "link" a Unix symbolic link, "headers" RAR 5's headers
// encrypted), OUT.  Stored (method 0): RAR 4's blocks with the CRC16 of
// each header (the low half of its CRC32) and the member's CRC32 (RAR
// technote 2.9); RAR 5's blocks of variable-length integers, each with
// the CRC32 of its header (RAR 5.0 technote), an encrypted file's data
// padded to the AES block.
constexpr const char* kMakeRar = R"(
import struct, sys, zlib
kind, name, data, flags, out = sys.argv[1], sys.argv[2].encode(), \
    open(sys.argv[3], "rb").read(), sys.argv[4].split(","), sys.argv[5]
def rar4():
    def block(body):
        return struct.pack("<H", zlib.crc32(body) & 0xFFFF) + body
    link = "link" in flags
    main = block(bytes([0x73]) + struct.pack("<HHHI", 0, 13, 0, 0))
    fflags = 0x8000 | (0x04 if "enc" in flags else 0)
    head = struct.pack("<BHHIIBIIBBHI", 0x74, fflags, 32 + len(name),
                       len(data), len(data), 3 if link else 0,
                       zlib.crc32(data), 0x5A210000, 20, 0x30, len(name),
                       0o120777 if link else 0x20) + name
    end = block(bytes([0x7B]) + struct.pack("<HH", 0x4000, 7))
    return b"Rar!\x1a\x07\x00" + main + block(head) + data + end
def vint(v):
    b = bytearray()
    while True:
        c, v = v & 0x7F, v >> 7
        b.append(c | 0x80 if v else c)
        if not v:
            return bytes(b)
def block5(body):
    size = vint(len(body))
    return struct.pack("<I", zlib.crc32(size + body)) + size + body
def rar5():
    sig = b"Rar!\x1a\x07\x01\x00"
    if "headers" in flags:
        crypt = block5(vint(4) + vint(0) + vint(0) + vint(0) + bytes([15]) +
                       bytes(16))
        return sig + crypt + bytes(64)
    main = block5(vint(1) + vint(0) + vint(0))
    extra, stored = b"", data
    if "enc" in flags:
        record = vint(1) + vint(0) + vint(0) + bytes([15]) + bytes(32)
        extra = vint(len(record)) + record
        stored = bytes((b ^ 0x5A) for b in data)
        stored += bytes(-len(stored) % 16)
    body = vint(2) + vint(0x03 if extra else 0x02)
    if extra:
        body += vint(len(extra))
    body += vint(len(stored)) + vint(0x04) + vint(len(data)) + vint(0x20)
    body += struct.pack("<I", zlib.crc32(data)) + vint(0) + vint(0)
    body += vint(len(name)) + name + extra
    end = block5(vint(5) + vint(0) + vint(0))
    return sig + main + block5(body) + stored + end
with open(out, "wb") as f:
    f.write(rar4() if kind == "rar4" else rar5())
)";

// The description every archive here holds, and its entry.
const std::string kDiz = "A real description.\r\nIts second line.\r\n";
std::string Entry(const std::string& name) {
  return name + " " + DizSegment("A real description.") +
         DizSegment("Its second line.") + "\r\n";
}

class FormatsTest : public testing_util::ConfiguredProgramTest {
 protected:
  void SetUp() override {
    ConfiguredProgramTest::SetUp();
    // The batch finds its reader beside its own program.
    fs::copy_file(NOTEPULL_READER, tools_ / "notepull-reader");
    WriteFileBytes(work_ / "FILE_ID.DIZ", kDiz);
    WriteFileBytes(work_ / "make_rar.py", kMakeRar);
  }
  // Runs `command` in the work directory, where FILE_ID.DIZ is.
  void Make(const std::string& command) {
    // jlha's Java would leave its performance data in /tmp, whatever
    // TMPDIR says.
    ASSERT_TRUE(Sh(work_.path(),
                   "export JAVA_TOOL_OPTIONS=-XX:-UsePerfData; " + command))
        << command;
  }
  void Rar(const std::string& kind, const std::string& flags,
           const std::string& out, const std::string& member = "FILE_ID.DIZ") {
    Make("python3 make_rar.py " + kind + " " + Quoted(member) +
         " FILE_ID.DIZ " + (flags.empty() ? "-" : flags) + " " + Quoted(out));
  }
  // Cuts the archive `name` in the work directory to its first half.
  void Truncate(const std::string& name) {
    fs::resize_file(work_ / name, fs::file_size(work_ / name) / 2);
  }
  // The archives the batch tests use, made in the work directory.
  void MakeArchives() {
    Make("jlha a GAME.LZH FILE_ID.DIZ >/dev/null");
    Rar("rar4", "", "OLD.RAR");
    Rar("rar5", "", "NEW.RAR");
    Make("7z a -bso0 SEVEN.7Z FILE_ID.DIZ");
    Make("gcab -cz SETUP.CAB FILE_ID.DIZ");
    Make(
        "tar czf SRC.TGZ FILE_ID.DIZ && tar cjf SRC.TBZ FILE_ID.DIZ && "
        "tar cJf SRC.TXZ FILE_ID.DIZ && tar cf SRC.TAR ./FILE_ID.DIZ");
    // Damaged: cut in half.
    Make("cp SEVEN.7Z CUT.7Z && cp SRC.TGZ CUT.TGZ && cp NEW.RAR CUT.RAR");
    for (const char* cut : {"CUT.7Z", "CUT.TGZ", "CUT.RAR"}) Truncate(cut);
    // Encrypted.
    Make("7z a -bso0 -pSECRET LOCKED.7Z FILE_ID.DIZ");
    Rar("rar4", "enc", "LOCKED4.RAR");
    Rar("rar5", "enc", "LOCKED5.RAR");
    // No archiver and no reader: the default text.
    WriteFileBytes(work_ / "OLD.ARC", "an ARC archive");
  }
  // Runs the reader alone on the archive `name` of `format` in the work
  // directory, as the batch hands it: the archive as descriptor 3, the
  // reply as 4.  Its exit code; the reply in `reply`.
  int Read(const std::string& format, const std::string& name,
           std::string& reply) {
    const std::string out = work_ / "reply";
    const std::string rc = work_ / "rc";
    EXPECT_TRUE(Sh(work_.path(), Quoted(NOTEPULL_READER) + " " + format + " " +
                                     Quoted(name) + " 3<" + Quoted(name) +
                                     " 4>" + Quoted(out) +
                                     " >/dev/null; echo $? >" + Quoted(rc)));
    reply = ReadFileBytes(out);
    return std::atoi(ReadFileBytes(rc).c_str());
  }

  TempDir work_;
};

TEST_F(FormatsTest, TheReaderTakesTheTopLevelFileIdDizOfEachFormat) {
  MakeArchives();
  Make(
      "mkdir -p sub && cp FILE_ID.DIZ sub/ && cp FILE_ID.DIZ file_id.diz && "
      "jlha a INSUB.LZH sub/FILE_ID.DIZ >/dev/null && "
      "7z a -bso0 -pSECRET -mhe=on HIDDEN.7Z FILE_ID.DIZ && "
      "mkdir l && ln -s ../FILE_ID.DIZ l/FILE_ID.DIZ && "
      "tar cf LINK.TAR -C l FILE_ID.DIZ && "
      "mkdir h && echo other >h/A && ln h/A h/FILE_ID.DIZ && "
      "tar cf HARD.TAR -C h A FILE_ID.DIZ && "
      "printf 'lower\\r\\n' >l/file_id.diz && "
      "tar cf TWO.TAR -C l file_id.diz -C .. FILE_ID.DIZ && "
      "mkdir big && head -c 1048577 /dev/zero | tr '\\0' x >big/FILE_ID.DIZ && "
      "tar czf BIG.TGZ -C big FILE_ID.DIZ && cp SEVEN.7Z ZIPPED.RAR");
  Rar("rar4", "link", "LINK4.RAR");
  Rar("rar4", "", "INSUB4.RAR", "SUB\\FILE_ID.DIZ");
  Rar("rar5", "", "INSUB5.RAR", "sub/FILE_ID.DIZ");
  Rar("rar5", "", "LOWER5.RAR", "file_id.diz");
  Rar("rar5", "headers", "HIDDEN5.RAR");
  const struct {
    const char* format;
    const char* name;
    int code;
    bool described;
  } kCases[] = {
      {"lzh", "GAME.LZH", 0, true},
      {"rar", "OLD.RAR", 0, true},
      {"rar", "NEW.RAR", 0, true},
      {"rar", "LOWER5.RAR", 0, true},
      {"7z", "SEVEN.7Z", 0, true},
      {"cab", "SETUP.CAB", 0, true},
      {"tar.gz", "SRC.TGZ", 0, true},
      {"tar.bz2", "SRC.TBZ", 0, true},
      {"tar.xz", "SRC.TXZ", 0, true},
      {"tar", "SRC.TAR", 0, true},
      // The exact spelling first.
      {"tar", "TWO.TAR", 0, true},
      // In a folder; a link; a hard link: none.
      {"lzh", "INSUB.LZH", 11, false},
      {"rar", "INSUB4.RAR", 11, false},
      {"rar", "INSUB5.RAR", 11, false},
      {"rar", "LINK4.RAR", 11, false},
      {"tar", "LINK.TAR", 11, false},
      {"tar", "HARD.TAR", 11, false},
      // Damaged, not of the format named, over the bound.
      {"7z", "CUT.7Z", 3, false},
      {"tar.gz", "CUT.TGZ", 3, false},
      {"rar", "CUT.RAR", 3, false},
      {"rar", "ZIPPED.RAR", 3, false},
      {"tar", "SRC.TGZ", 3, false},
      {"tar.gz", "BIG.TGZ", 3, false},
      // Encrypted, data or headers.
      {"7z", "LOCKED.7Z", 1, false},
      {"7z", "HIDDEN.7Z", 1, false},
      {"rar", "LOCKED4.RAR", 1, false},
      {"rar", "LOCKED5.RAR", 1, false},
      {"rar", "HIDDEN5.RAR", 1, false},
  };
  for (const auto& c : kCases) {
    std::string reply;
    EXPECT_EQ(Read(c.format, c.name, reply), c.code) << c.name;
    EXPECT_EQ(reply, c.described ? kDiz : "") << c.name;
  }
}

TEST_F(FormatsTest, TheBatchDescribesEachFormatAndLogsTheDamagedAndEncrypted) {
  MakeArchives();
  const std::vector<std::string> failed = {"CUT.7Z",      "CUT.RAR",
                                           "CUT.TGZ",     "LOCKED.7Z",
                                           "LOCKED4.RAR", "LOCKED5.RAR"};
  // The failed ones' old entries stay, in their place.
  std::string old_catalog;
  for (const std::string& name : failed) old_catalog += name + " old entry\r\n";
  std::string results[2];
  for (int j = 0; j < 2; ++j) {
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    for (const auto& e : fs::directory_iterator(work_.path())) {
      const std::string n = e.path().filename();
      if (n.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos &&
          e.is_regular_file() && n != "FILE_ID.DIZ") {
        fs::copy_file(e.path(), dir_ / n);
      }
    }
    Write("DESCRIPT.ION", old_catalog);
    ASSERT_EQ(RunProgram("'*.*'", dir_.path(), kJobs[j]), 0) << output_;
    // (A word on the counts may come first.)
    EXPECT_TRUE(output_.ends_with("Program ended.\n")) << output_;
    // In the search's order, the default text's OLD.ARC among them.
    std::string expected;
    expected += old_catalog;
    for (const char* name :
         {"GAME.LZH", "NEW.RAR", "OLD.ARC", "OLD.RAR", "SETUP.CAB", "SEVEN.7Z",
          "SRC.TAR", "SRC.TBZ", "SRC.TGZ", "SRC.TXZ"}) {
      expected +=
          std::string(name) == "OLD.ARC" ? "OLD.ARC <none>\r\n" : Entry(name);
    }
    EXPECT_EQ(File("DESCRIPT.ION"), expected);
    EXPECT_EQ(File("ERROR.LOG"),
              "PKUNZIP Error in CUT.7Z. Error:Error in ZIP File.\r\n"
              "PKUNZIP Error in CUT.RAR. Error:Error in ZIP File.\r\n"
              "PKUNZIP Error in CUT.TGZ. Error:Error in ZIP File.\r\n"
              "PKUNZIP Error in LOCKED.7Z. Error:CRC, -AV or Unknown "
              "Compression Scheme.\r\n"
              "PKUNZIP Error in LOCKED4.RAR. Error:CRC, -AV or Unknown "
              "Compression Scheme.\r\n"
              "PKUNZIP Error in LOCKED5.RAR. Error:CRC, -AV or Unknown "
              "Compression Scheme.\r\n");
    // Nothing of the reader's on the disk.
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      EXPECT_EQ(e.path().filename().string().find("notepull-"),
                std::string::npos)
          << e.path();
    }
    results[j] = File("DESCRIPT.ION") + File("ERROR.LOG") + output_;
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(FormatsTest, RootsReaderRunsConfinedAsTheArchiversUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  MakeArchives();
  fs::permissions(dir_.path(), fs::perms(0755));
  const std::string up = dir_ / "up";
  fs::create_directories(up);
  ASSERT_EQ(chmod(up.c_str(), 01777), 0);
  fs::copy_file(work_ / "NEW.RAR", up + "/NEW.RAR");
  fs::copy_file(work_ / "SRC.TGZ", up + "/SRC.TGZ");
  ASSERT_EQ(chown((up + "/SRC.TGZ").c_str(), 65534, 65534), 0);
  // The real reader, as nobody, in root's 1777 directory.
  for (const char* jobs : kJobs) {
    fs::remove(up + "/DESCRIPT.ION");
    ASSERT_EQ(RunProgram("'*.*'", up, jobs), 0) << output_;
    EXPECT_EQ(ReadFileBytes(up + "/DESCRIPT.ION"),
              Entry("NEW.RAR") + Entry("SRC.TGZ"));
    EXPECT_FALSE(PathExists(up + "/ERROR.LOG"));
  }
  // A stand-in reader in its place says who it runs as, in its reply.
  fs::remove(tools_ / "notepull-reader");
  WriteFileBytes(tools_ / "notepull-reader",
                 "#!/bin/sh\n"
                 "{ echo \"U $(id -u) G $(id -G)\"; echo \"A $*\";\n"
                 "  grep -E '^NoNewPrivs' /proc/self/status | tr -s '\\t ' "
                 "'  ';\n"
                 "  echo \"N $(ulimit -n)\"; } >&4\n");
  fs::permissions(tools_ / "notepull-reader", fs::perms(0755));
  fs::remove(up + "/DESCRIPT.ION");
  ASSERT_EQ(RunProgram("NEW.RAR", up), 0) << output_;
  EXPECT_EQ(ReadFileBytes(up + "/DESCRIPT.ION"),
            "NEW.RAR " + DizSegment("U 65534 G 65534") +
                DizSegment("A rar NEW.RAR") + DizSegment("NoNewPrivs: 1") +
                DizSegment("N 64") + "\r\n");
}

// What each end of the reader comes to, with a stand-in reader in its
// place: its exit code read as PKUNZIP's, its reply taken only within the
// bound, a signal's end as an archiver's.
TEST_F(FormatsTest, TheReadersEndIsJudgedAsAnArchiversCode) {
  const std::string kOld = "GAME.LZH old entry\r\n";
  const struct {
    const char* script;
    const char* entry;  // none: the old entry stays
    const char* logged;
    int exit_code;
  } kCases[] = {
      {"printf 'Stand-in\\r\\n' >&4", "described", "", 0},
      {"exit 11", "GAME.LZH <none>\r\n", "", 0},
      {"exit 3", nullptr, "Error in ZIP File.", 0},
      {"exit 1", nullptr, "CRC, -AV or Unknown Compression Scheme.", 0},
      {"exit 4", nullptr, "Insufficent Memory.", 0},
      // A reply over the bound, and one its file size limit ends.
      {"head -c 1048577 /dev/zero >&4", nullptr, "Error in ZIP File.", 0},
      {"exec head -c 4194304 /dev/zero >&4", nullptr, "Error in ZIP File.", 0},
      {"kill -KILL $$", nullptr,
       "ZIP Error #0. (Not mentioned in the PK(UN)ZIP Documentation", 0},
      // A SIGINT to the reader alone, no Ctrl-C typed: that run is logged
      // and the batch goes on.
      {"kill -INT $$", nullptr,
       "ZIP Error #0. (Not mentioned in the PK(UN)ZIP Documentation", 0},
  };
  for (const auto& c : kCases) {
    fs::remove(tools_ / "notepull-reader");
    WriteFileBytes(tools_ / "notepull-reader",
                   std::string("#!/bin/sh\n") + c.script + "\n");
    fs::permissions(tools_ / "notepull-reader", fs::perms(0755));
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    Write("GAME.LZH", "an archive");
    Write("DESCRIPT.ION", kOld);
    EXPECT_EQ(RunProgram("GAME.LZH", dir_.path()), c.exit_code) << c.script;
    const std::string entry =
        c.entry == nullptr ? kOld
        : std::string(c.entry) == "described"
            ? "GAME.LZH " + DizSegment("Stand-in") + "\r\n"
            : c.entry;
    EXPECT_EQ(File("DESCRIPT.ION"), entry) << c.script;
    EXPECT_EQ(File("ERROR.LOG"), *c.logged == '\0'
                                     ? ""
                                     : "PKUNZIP Error in GAME.LZH. Error:" +
                                           std::string(c.logged) + "\r\n")
        << c.script;
  }
}

}  // namespace
