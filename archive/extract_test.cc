#include "archive/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/core/runtime.h"
#include "platform/proc/exec.h"
#include "platform/proc/scratch_dir.h"
#include "platform/session.h"
#include "platform/tty/console.h"
#include "tests/session_fixture.h"
#include "tests/test_util.h"

namespace {

using testing_util::DizSegment;
using testing_util::PathExists;
using testing_util::ReadFileBytes;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

// Unlike any text the archives here hold, so an entry with it can only be the default one.
constexpr std::string_view kNoDesc = "<none>";

TEST(ArchiveKindTest, ClassifiesByTheTextFromTheLastFullStop) {
  struct Case {
    const char* name;
    archive::ArchiveType kind;
  };
  const Case cases[] = {
      {"GAME.ZIP", archive::ArchiveType::Zip},
      {"game.zip", archive::ArchiveType::Zip},
      {"Game.Zip", archive::ArchiveType::Zip},
      {"TOOLS.ARJ", archive::ArchiveType::Arj},
      {"tools.arj", archive::ArchiveType::Arj},
      {".ZIP", archive::ArchiveType::Zip},
      {"A.B.ZIP", archive::ArchiveType::Zip},
      {"GAME.LZH", archive::ArchiveType::Library},
      {"GAME.RAR", archive::ArchiveType::Library},
      {"SRC.TGZ", archive::ArchiveType::Library},
      {"GAME.ARC", archive::ArchiveType::Other},
      {"GAME.ZOO", archive::ArchiveType::Other},
      {"SETUP.EXE", archive::ArchiveType::Other},
      {"README.TXT", archive::ArchiveType::Other},
      {"GAME.ZI", archive::ArchiveType::Other},
      {"GAME.ZIPX", archive::ArchiveType::Other},
      {"GAME.", archive::ArchiveType::Other},
      {"ZIP", archive::ArchiveType::Other},
      {"README", archive::ArchiveType::Other},
      {"", archive::ArchiveType::Other},
      {"My Game.Zip", archive::ArchiveType::Zip},
      {"v1.2.arj", archive::ArchiveType::Arj},
      {"x.zip.txt", archive::ArchiveType::Other},
      {"src.tar.gz", archive::ArchiveType::Library},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::ArchiveKind(c.name), c.kind) << c.name;
  }
}

std::string DefaultEntry(const std::string& name) {
  return name + " " + std::string(kNoDesc) + "\r\n";
}

class ExtractTest : public testing_util::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    settings_.pkunzip.Assign("/usr/bin/unzip");
    settings_.arj.Assign("/usr/bin/arj");
    settings_.no_desc_text.Assign(kNoDesc);
    // ProcessFile is given bare names and the catalog and log are looked for in dir_, so the test
    // has to run inside it.
    in_dir_.emplace(dir_.path());
  }
  void TearDown() override {
    // The directory is left before the session is taken down and before dir_, destroyed later with
    // the fixture, goes away.
    in_dir_.reset();
    SessionTest::TearDown();
  }

  // Runs a command in the test directory.
  void Sh(const std::string& command) {
    ASSERT_TRUE(testing_util::Sh(dir_.path(), command)) << command;
  }
  // Makes a ZIP or ARJ archive of the named files, then removes them.
  void MakeZip(const std::string& archive, const std::string& files,
               const std::string& options = "") {
    Sh("zip -q " + options + " " + archive + " " + files + " && rm -f " +
       files);
  }
  void MakeArj(const std::string& archive, const std::string& files) {
    Sh("arj a -y " + archive + " " + files + " >/dev/null && rm -f " + files);
  }
  // ProcessFile as the batch runs it; the process exit code.
  int Process(const std::string& name) {
    return runtime::RunAsProgram(
        [&] { archive::ProcessFile(name, settings_); });
  }
  std::string File(const std::string& name) {
    return ReadFileBytes(dir_ / name);
  }

  TempDir dir_;
  std::optional<testing_util::ScopedChdir> in_dir_;
  config::Settings settings_ = config::LoadedSettings();
};

// Every exit code is logged with the product's text for it, or, for a code
// the table does not hold, as the archiver's own number.  The texts
// themselves are checked where the archivers' codes lead to them
// (FakeArchiverTest).
TEST_F(ExtractTest, LogArchiverErrorWritesTheTablesTextOrTheCodesNumber) {
  std::map<int, std::string_view> table;
  for (const archive::ArchiverErrorEntry& entry :
       archive::ArchiverErrorTable()) {
    EXPECT_FALSE(entry.text.empty()) << int{entry.code};
    EXPECT_TRUE(table.emplace(entry.code, entry.text).second)
        << "code " << int{entry.code} << " twice";
  }
  std::string expected;
  int exit_code = runtime::RunAsProgram([&] {
    for (int code = 0; code <= 255; ++code) {
      archive::LogArchiverError(static_cast<std::uint8_t>(code), "GAME.ZIP");
      const auto listed = table.find(code);
      expected +=
          "PKUNZIP Error in GAME.ZIP. Error:" +
          (listed != table.end()
               ? std::string(listed->second)
               : "ZIP Error #" + std::to_string(code) +
                     ". (Not mentioned in the PK(UN)ZIP Documentation") +
          "\r\n";
    }
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(File("ERROR.LOG"), expected);
  // The codes the batch gives itself are in it.
  for (int code : {1, 3, 4, 9, 50, 51, 255}) {
    EXPECT_TRUE(table.contains(code)) << code;
  }
}

TEST_F(ExtractTest, LogArchiverErrorAppendsAfterACtrlZ) {
  WriteFileBytes(dir_ / "ERROR.LOG", "earlier line\r\n\x1A");
  EXPECT_EQ(
      runtime::RunAsProgram([] { archive::LogArchiverError(3, "GAME.ARJ"); }),
      0);
  EXPECT_EQ(File("ERROR.LOG"),
            "earlier line\r\nPKUNZIP Error in GAME.ARJ. Error:Error in ZIP "
            "File.\r\n");
}

// An ERROR.LOG that is no file to write (here a directory) takes no line:
// the line goes to standard error and the batch goes on.
TEST_F(ExtractTest, LogArchiverErrorWithoutALogFileGoesToStandardError) {
  std::filesystem::create_directory(dir_ / "ERROR.LOG");
  testing::internal::CaptureStderr();
  const int code =
      runtime::RunAsProgram([] { archive::LogArchiverError(3, "GAME.ZIP"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PKUNZIP Error in GAME.ZIP. Error:Error in ZIP File.\n");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "ERROR.LOG"));
}

TEST_F(ExtractTest, ArchivesWithFileIdDizGetTheirEntries) {
  WriteFileBytes(dir_ / "FILE_ID.DIZ",
                 "Space Game v1.0\r\nShoot the aliens\r\n\r\nFreeware\r\n");
  WriteFileBytes(dir_ / "OTHER.TXT", "not the description\r\n");
  MakeZip("GAME.ZIP", "FILE_ID.DIZ OTHER.TXT");
  WriteFileBytes(dir_ / "FILE_ID.DIZ", "Disk tools\n");
  MakeArj("TOOLS.ARJ", "FILE_ID.DIZ");

  EXPECT_EQ(Process("GAME.ZIP"), 0);
  // Extraction takes place in a directory of its own, so neither the description nor the other
  // member may turn up beside the archive.
  EXPECT_FALSE(PathExists(dir_ / "FILE_ID.DIZ"));
  EXPECT_FALSE(PathExists(dir_ / "OTHER.TXT"));
  EXPECT_EQ(Process("TOOLS.ARJ"), 0);
  EXPECT_FALSE(PathExists(dir_ / "FILE_ID.DIZ"));

  // Entries follow the order of the runs. The blank line in the first description is kept as an
  // empty segment.
  EXPECT_EQ(File("DESCRIPT.ION"), "GAME.ZIP " + DizSegment("Space Game v1.0") +
                                      DizSegment("Shoot the aliens") +
                                      DizSegment("") + DizSegment("Freeware") +
                                      "\r\nTOOLS.ARJ " +
                                      DizSegment("Disk tools") + "\r\n");
  EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG"));
}

// The directory of an archive done goes back to be emptied at its next
// use; a FILE_ID.DIZ big enough to matter on a nearly full disk goes at
// its turn, before the catalog is written.
TEST_F(ExtractTest, ABigFileIdDizLeavesTheDiskAtItsTurn) {
  std::string big;
  while (big.size() < 100 * 1024) big += "A long description line.\r\n";
  WriteFileBytes(dir_ / "FILE_ID.DIZ", big);
  MakeZip("BIG.ZIP", "FILE_ID.DIZ");
  scratch_dir::ScratchDirPool dirs;
  std::string extracted_to;
  EXPECT_EQ(runtime::RunAsProgram([&] {
              archive::FileJob job("BIG.ZIP", settings_, dirs);
              EXPECT_TRUE(job.Finish());
              for (const auto& entry :
                   std::filesystem::directory_iterator(dir_.path())) {
                if (entry.is_directory()) extracted_to = entry.path();
              }
            }),
            0);
  ASSERT_FALSE(extracted_to.empty());
  EXPECT_TRUE(std::filesystem::is_empty(extracted_to));
  EXPECT_EQ(File("DESCRIPT.ION").substr(0, 9), "BIG.ZIP A");
}

TEST_F(ExtractTest, ZipWithALowerCaseFileIdDizGetsItsEntry) {
  // Archives made on Unix often store file_id.diz; PKUNZIP finds it, and
  // so must unzip.
  WriteFileBytes(dir_ / "file_id.diz", "lower case\r\n");
  MakeZip("LOWER.ZIP", "file_id.diz");
  EXPECT_EQ(Process("LOWER.ZIP"), 0);
  EXPECT_EQ(File("DESCRIPT.ION"),
            "LOWER.ZIP " + DizSegment("lower case") + "\r\n");
  EXPECT_FALSE(PathExists(dir_ / "file_id.diz"));
}

TEST_F(ExtractTest, ArchivesWithoutFileIdDizGetTheDefaultEntry) {
  WriteFileBytes(dir_ / "README.TXT", "read me\r\n");
  MakeZip("PLAIN.ZIP", "README.TXT");
  // Written again because MakeZip removed it.
  WriteFileBytes(dir_ / "README.TXT", "read me\r\n");
  MakeArj("PLAIN.ARJ", "README.TXT");
  WriteFileBytes(dir_ / "NOTES.TXT", "text\r\n");

  // The three names reach the default entry by different ways: unzip's 11, arj's 1, and for
  // NOTES.TXT no archiver at all.
  for (const char* name : {"PLAIN.ZIP", "PLAIN.ARJ", "NOTES.TXT"}) {
    EXPECT_EQ(Process(name), 0) << name;
  }
  EXPECT_EQ(File("DESCRIPT.ION"), DefaultEntry("PLAIN.ZIP") +
                                      DefaultEntry("PLAIN.ARJ") +
                                      DefaultEntry("NOTES.TXT"));
  EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG"));
}

TEST_F(ExtractTest, DamagedArchivesAreLoggedAndKeepTheirEntries) {
  WriteFileBytes(dir_ / "FILE_ID.DIZ", "A description that is long enough\r\n");
  MakeZip("GOOD.ZIP", "FILE_ID.DIZ");
  std::string good = File("GOOD.ZIP");
  // Cut short: no central directory, so unzip says "not found" (9).
  WriteFileBytes(dir_ / "CUT.ZIP", good.substr(0, good.size() / 2));
  // Not a ZIP file at all, the same to unzip.
  WriteFileBytes(dir_ / "TEXT.ZIP", "just some text\r\n");
  // The member's data spoilt: a CRC error (2).
  std::string spoilt = good;
  std::size_t data = 30 + 11 + static_cast<unsigned char>(good[28]) +
                     256 * static_cast<unsigned char>(good[29]);
  spoilt[data + 2] = static_cast<char>(spoilt[data + 2] ^ 0x55);
  WriteFileBytes(dir_ / "CRC.ZIP", spoilt);
  WriteFileBytes(dir_ / "FILE_ID.DIZ", "ARJ description\r\n");
  MakeArj("GOOD.ARJ", "FILE_ID.DIZ");
  std::string arj = File("GOOD.ARJ");
  WriteFileBytes(dir_ / "CUT.ARJ", arj.substr(0, 100));     // arj: 2
  WriteFileBytes(dir_ / "TEXT.ARJ", "just some text\r\n");  // arj: 9
  // No ARJ archive either to arj (9): a ZIP file, and nothing at all.
  WriteFileBytes(dir_ / "ZIPPED.ARJ", good);
  WriteFileBytes(dir_ / "ZERO.ARJ", "");

  const std::string catalog =
      "CUT.ZIP earlier one\r\nTEXT.ZIP earlier two\r\nCRC.ZIP earlier "
      "three\r\nCUT.ARJ earlier four\r\nTEXT.ARJ earlier five\r\n"
      "ZIPPED.ARJ earlier six\r\nZERO.ARJ earlier seven\r\n";
  WriteFileBytes(dir_ / "DESCRIPT.ION", catalog);
  for (const char* name : {"CUT.ZIP", "TEXT.ZIP", "CRC.ZIP", "CUT.ARJ",
                           "TEXT.ARJ", "ZIPPED.ARJ", "ZERO.ARJ"}) {
    EXPECT_EQ(Process(name), 0) << name;
  }
  EXPECT_EQ(File("DESCRIPT.ION"), catalog);
  EXPECT_EQ(File("ERROR.LOG"),
            "PKUNZIP Error in CUT.ZIP. Error:Error in ZIP File.\r\n"
            "PKUNZIP Error in TEXT.ZIP. Error:Error in ZIP File.\r\n"
            "PKUNZIP Error in CRC.ZIP. Error:Error in ZIP File.\r\n"
            "PKUNZIP Error in CUT.ARJ. Error:Error in ZIP File.\r\n"
            "PKUNZIP Error in TEXT.ARJ. Error:Error in ZIP File.\r\n"
            "PKUNZIP Error in ZIPPED.ARJ. Error:Error in ZIP File.\r\n"
            "PKUNZIP Error in ZERO.ARJ. Error:Error in ZIP File.\r\n");
}

TEST_F(ExtractTest, NameBeginningWithADashIsNoOption) {
  WriteFileBytes(dir_ / "FILE_ID.DIZ", "dash zip\r\n");
  // The ./ here is for zip itself, which would read the dash as an option. Process gets the bare
  // name, so the prefix must come from ArchiveArgument, and the catalog must not show it.
  MakeZip("./-D.ZIP", "FILE_ID.DIZ");
  WriteFileBytes(dir_ / "FILE_ID.DIZ", "dash arj\r\n");
  MakeArj("./-D.ARJ", "FILE_ID.DIZ");
  EXPECT_EQ(Process("-D.ZIP"), 0);
  EXPECT_EQ(Process("-D.ARJ"), 0);
  EXPECT_EQ(File("DESCRIPT.ION"), "-D.ZIP " + DizSegment("dash zip") +
                                      "\r\n-D.ARJ " + DizSegment("dash arj") +
                                      "\r\n");
}

TEST_F(ExtractTest, LinkedFileIdDizNeverPublishesItsTarget) {
  WriteFileBytes(dir_ / "PRIVATE.TXT", "PRIVATE SECRET\r\n");
  std::filesystem::create_symlink(dir_ / "PRIVATE.TXT", dir_ / "FILE_ID.DIZ");
  // With -y zip stores the link itself, not the text it points to, so extraction makes a link to
  // PRIVATE.TXT again.
  MakeZip("LINK.ZIP", "FILE_ID.DIZ", "-y");
  ASSERT_FALSE(PathExists(dir_ / "FILE_ID.DIZ"));
  EXPECT_EQ(Process("LINK.ZIP"), 0);
  std::string catalog = File("DESCRIPT.ION");
  EXPECT_EQ(catalog.find("PRIVATE"), std::string::npos) << catalog;
  // The archiver reports success, but a link is not opened as the description, so the outcome
  // falls back to the default entry.
  EXPECT_EQ(catalog, DefaultEntry("LINK.ZIP"));
  EXPECT_EQ(File("PRIVATE.TXT"), "PRIVATE SECRET\r\n");
}

TEST_F(ExtractTest, EncryptedFileIdDizWithoutATerminalIsLogged) {
  // The child input as a batch from cron has it: standard input no
  // terminal.
  exec::SetChildInput(exec::ChildInput::kAuto);
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  // The password the batch gives fails the one-byte check, or passes it
  // (1 in 256 random headers do) and decrypts garbage: the same words.
  for (bool passes : {false, true}) {
    WriteFileBytes(
        dir_ / "LOCKED.ZIP",
        testing_util::StoredZip({{.name = "FILE_ID.DIZ",
                                  .bytes = "secret description\r\n",
                                  .password = "password",
                                  .wrong_password_passes = passes}}));
    EXPECT_EQ(Process("LOCKED.ZIP"), 0);
  }
  // unzip is never to ask for a password: the member is skipped.
  EXPECT_EQ(File("ERROR.LOG"),
            "PKUNZIP Error in LOCKED.ZIP. Error:CRC, -AV or Unknown "
            "Compression Scheme.\r\nPKUNZIP Error in LOCKED.ZIP. Error:CRC, "
            "-AV or Unknown Compression Scheme.\r\n");
  EXPECT_FALSE(PathExists(dir_ / "DESCRIPT.ION"));
}

TEST_F(ExtractTest, ArchiverThatCannotStartIsFatal) {
  WriteFileBytes(dir_ / "NOEXEC", "#!/bin/sh\nexit 0\n");  // no execute bit
  WriteFileBytes(dir_ / "GARBAGE", "neither ELF nor script\n");
  // Executable by all: the archivers' user, not root, starts it.
  std::filesystem::permissions(dir_ / "GARBAGE", std::filesystem::perms(0755));
  WriteFileBytes(dir_ / "GAME.ZIP", "");
  WriteFileBytes(dir_ / "TOOLS.ARJ", "");
  struct Case {
    std::string pkunzip;
    std::string arj;
    std::string name;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {dir_ / "NOEXEC", "/usr/bin/arj", "GAME.ZIP", 5,
       "File access denied " + (dir_ / "NOEXEC") +
           " -C -o -P NOPASSWORD GAME.ZIP FILE_ID.DIZ"},
      {dir_ / "GARBAGE", "/usr/bin/arj", "GAME.ZIP", 11,
       "Invalid Format " + (dir_ / "GARBAGE") +
           " -C -o -P NOPASSWORD GAME.ZIP FILE_ID.DIZ"},
      {"C:\\NOWHERE\\PKUNZIP.EXE", "/usr/bin/arj", "GAME.ZIP", 3,
       "Path not found C:\\NOWHERE\\PKUNZIP.EXE -C -o -P NOPASSWORD GAME.ZIP "
       "FILE_ID.DIZ"},
      {"/usr/bin/unzip", "C:\\ARJ.EXE", "TOOLS.ARJ", 2,
       "File not found C:\\ARJ.EXE e -y -p -2h TOOLS.ARJ "
       "[Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(dir_ / "ERROR.LOG");
    settings_.pkunzip.Assign(c.pkunzip);
    settings_.arj.Assign(c.arj);
    EXPECT_EQ(Process(c.name), c.code);
    EXPECT_FALSE(runtime::Status().error_addr.has_value());
    EXPECT_EQ(File("ERROR.LOG"), c.line + "\r\n");
    const std::vector<std::string>& transcript = console::Transcript();
    EXPECT_NE(std::find(transcript.begin(), transcript.end(), c.line),
              transcript.end());
    EXPECT_FALSE(PathExists(dir_ / "DESCRIPT.ION"));
  }
}

// A stand-in archiver: a script that notes its arguments and ends as told.
class FakeArchiverTest : public ExtractTest {
 protected:
  void UseFake(const std::string& ending) {
    WriteFileBytes(
        dir_ / "fake",
        "#!/bin/sh\nprintf '%s|' \"$@\" > ../log/args.txt\n" + ending + "\n");
    // The archivers' user, not root, runs it and writes its arguments
    // where that user may.
    std::filesystem::create_directory(dir_ / "log");
    std::filesystem::permissions(dir_ / "log", std::filesystem::perms(01777));
    std::filesystem::permissions(dir_ / "fake", std::filesystem::perms(0755));
    settings_.pkunzip.Assign(dir_ / "fake");
    settings_.arj.Assign(dir_ / "fake");
  }
};

// The archivers' exit codes as PKUNZIP's: the table of the batch's
// mapping, and the status word's high byte (a signal).
TEST_F(FakeArchiverTest, OutcomeFollowsTheWholeStatusWord) {
  const std::string unzip = "-C|-o|-P|NOPASSWORD|";
  const std::string arj = "e|-y|-p|-2h|";
  const std::string pattern = "|[Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz]|";
  struct Case {
    const char* name;
    const char* ending;
    std::string args;
    const char* log;  // nullptr: the default entry, no log line
    int exit_code = 0;
  };
  const Case cases[] = {
      {"A.ZIP", "exit 11", unzip + "A.ZIP|FILE_ID.DIZ|", nullptr},
      // The archive is handed over open: gone from the directory while
      // the archiver runs, it was still there to read.
      {"B.ZIP", "rm -f ../B.ZIP; exit 9", unzip + "B.ZIP|FILE_ID.DIZ|",
       "Error in ZIP File."},
      {"C.ZIP", "exit 9", unzip + "C.ZIP|FILE_ID.DIZ|", "Error in ZIP File."},
      {"D.ZIP", "exit 10", unzip + "D.ZIP|FILE_ID.DIZ|",
       "ZIP Error #10. (Not mentioned in the PK(UN)ZIP Documentation"},
      {"E.ZIP", "exit 1", unzip + "E.ZIP|FILE_ID.DIZ|",
       "CRC, -AV or Unknown Compression Scheme."},
      // No password to be had, a wrong one, a method unzip does not know.
      {"P.ZIP", "exit 5", unzip + "P.ZIP|FILE_ID.DIZ|",
       "CRC, -AV or Unknown Compression Scheme."},
      {"W.ZIP", "exit 82", unzip + "W.ZIP|FILE_ID.DIZ|",
       "CRC, -AV or Unknown Compression Scheme."},
      {"M.ZIP", "exit 81", unzip + "M.ZIP|FILE_ID.DIZ|",
       "CRC, -AV or Unknown Compression Scheme."},
      // Stopped from outside, the archiver alone (no Ctrl-C typed, no
      // signal to the batch): by SIGINT, or unzip's and arj's own codes for
      // a signal.  That run is logged and the batch goes on.
      {"F.ZIP", "kill -INT $$", unzip + "F.ZIP|FILE_ID.DIZ|",
       "ZIP Error #0. (Not mentioned in the PK(UN)ZIP Documentation"},
      {"U.ZIP", "exit 80", unzip + "U.ZIP|FILE_ID.DIZ|",
       "ZIP Error #80. (Not mentioned in the PK(UN)ZIP Documentation"},
      {"K.ZIP", "kill -TERM $$", unzip + "K.ZIP|FILE_ID.DIZ|",
       "ZIP Error #0. (Not mentioned in the PK(UN)ZIP Documentation"},
      {"-G.ZIP", "exit 11", unzip + "./-G.ZIP|FILE_ID.DIZ|", nullptr},
      {"A.ARJ", "exit 1", arj + "A.ARJ" + pattern, nullptr},
      // unzip's other codes, as unzip documents them; 12 is Debian's
      // refusal of overlapping members.  One it does not document is its
      // own number, never PKUNZIP's text for that number.
      {"Z2.ZIP", "exit 2", unzip + "Z2.ZIP|FILE_ID.DIZ|", "Error in ZIP File."},
      {"Z3.ZIP", "exit 3", unzip + "Z3.ZIP|FILE_ID.DIZ|", "Error in ZIP File."},
      {"Z4.ZIP", "exit 4", unzip + "Z4.ZIP|FILE_ID.DIZ|",
       "Insufficent Memory."},
      {"Z6.ZIP", "exit 6", unzip + "Z6.ZIP|FILE_ID.DIZ|",
       "Insufficent Memory."},
      {"Z7.ZIP", "exit 7", unzip + "Z7.ZIP|FILE_ID.DIZ|",
       "Insufficent Memory."},
      {"Z8.ZIP", "exit 8", unzip + "Z8.ZIP|FILE_ID.DIZ|",
       "ZIP Error #8. (Not mentioned in the PK(UN)ZIP Documentation"},
      {"Z12.ZIP", "exit 12", unzip + "Z12.ZIP|FILE_ID.DIZ|",
       "Error in ZIP File."},
      {"Z51.ZIP", "exit 51", unzip + "Z51.ZIP|FILE_ID.DIZ|",
       "Unexpected END-OF-FILE mark in ZIP."},
      {"Z255.ZIP", "exit 255", unzip + "Z255.ZIP|FILE_ID.DIZ|",
       "ZIP Error #255. (Not mentioned in the PK(UN)ZIP Documentation"},
      // arj's codes, as arj documents them.
      {"J2.ARJ", "exit 2", arj + "J2.ARJ" + pattern, "Error in ZIP File."},
      {"B.ARJ", "exit 3", arj + "B.ARJ" + pattern,
       "CRC, -AV or Unknown Compression Scheme."},
      {"J4.ARJ", "exit 4", arj + "J4.ARJ" + pattern,
       "CRC, -AV or Unknown Compression Scheme."},
      {"J6.ARJ", "exit 6", arj + "J6.ARJ" + pattern, "File not Found."},
      {"J7.ARJ", "exit 7", arj + "J7.ARJ" + pattern,
       "ZIP Error #7. (Not mentioned in the PK(UN)ZIP Documentation"},
      {"J8.ARJ", "exit 8", arj + "J8.ARJ" + pattern, "Insufficent Memory."},
      {"C.ARJ", "exit 9", arj + "C.ARJ" + pattern, "Error in ZIP File."},
      {"J10.ARJ", "exit 10", arj + "J10.ARJ" + pattern, "Insufficent Memory."},
      {"J12.ARJ", "exit 12", arj + "J12.ARJ" + pattern, "Error in ZIP File."},
      {"J255.ARJ", "exit 255", arj + "J255.ARJ" + pattern,
       "ZIP Error #255. (Not mentioned in the PK(UN)ZIP Documentation"},
      {"D.ARJ", "exit 11", arj + "D.ARJ" + pattern,
       "ZIP Error #11. (Not mentioned in the PK(UN)ZIP Documentation"},
      // "Disk full" on a disk with room to spare: the archive's fault.
      {"F.ARJ", "exit 5", arj + "F.ARJ" + pattern, "Error in ZIP File."},
      {"Z50.ZIP", "exit 50", unzip + "Z50.ZIP|FILE_ID.DIZ|",
       "Error in ZIP File."},
      {"E.ARJ", "kill -KILL $$", arj + "E.ARJ" + pattern,
       "ZIP Error #0. (Not mentioned in the PK(UN)ZIP Documentation"},
      // Ended by its file size limit: more than the archive's directory
      // said (here none) was there to write, a damaged archive.
      {"L.ZIP", "exec head -c 2000000 /dev/zero >FILE_ID.DIZ",
       unzip + "L.ZIP|FILE_ID.DIZ|", "Error in ZIP File."},
      {"L.ARJ", "exec head -c 2000000 /dev/zero >FILE_ID.DIZ",
       arj + "L.ARJ" + pattern, "Error in ZIP File."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "ERROR.LOG");
    std::filesystem::remove(dir_ / "DESCRIPT.ION");
    WriteFileBytes(dir_ / c.name, "archive");
    UseFake(c.ending);
    EXPECT_EQ(Process(c.name), c.exit_code);
    EXPECT_EQ(File("log/args.txt"), c.args);
    if (c.log == nullptr) {
      EXPECT_EQ(File("DESCRIPT.ION"), DefaultEntry(c.name));
      EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG"));
    } else {
      EXPECT_EQ(File("ERROR.LOG"), std::string("PKUNZIP Error in ") + c.name +
                                       ". Error:" + c.log + "\r\n");
      EXPECT_FALSE(PathExists(dir_ / "DESCRIPT.ION"));
    }
  }
}

// A FILE_ID.DIZ over the bound by the archive's own directory is never
// extracted: no archiver runs, the file is logged as a damaged archive and
// its old entry stays.  Every spelling counts, as the archiver writes each.
TEST_F(FakeArchiverTest, FileIdDizOverTheBoundRunsNoArchiver) {
  // Text of `size` bytes in the file `name`.
  auto diz = [](const char* name, std::uint64_t size) {
    return "yes 'A line of the description.' | head -c " +
           std::to_string(size) + " >" + name + "; ";
  };
  const std::uint64_t bound = archive::kMaxDizBytes;
  const std::string zip = "zip -q ARCHIVE FILE_ID.DIZ";
  const std::string arj = "arj a ARCHIVE FILE_ID.DIZ >/dev/null";
  struct Case {
    const char* name;
    std::string make;  // ARCHIVE stands for the name
    bool runs;
  };
  const Case cases[] = {
      {"EXACT.ZIP", diz("FILE_ID.DIZ", bound) + zip, true},
      {"OVER.ZIP", diz("FILE_ID.DIZ", bound + 1) + zip, false},
      {"HALVES.ZIP",
       diz("FILE_ID.DIZ", bound / 2) + diz("file_id.diz", bound / 2) + zip +
           " file_id.diz",
       true},
      {"TWO.ZIP",
       diz("FILE_ID.DIZ", bound / 2 + 1) + diz("file_id.diz", bound / 2) + zip +
           " file_id.diz",
       false},
      {"OTHER.ZIP",
       diz("FILE_ID.DIZ", 100) + diz("OTHER.TXT", 4 * bound) + zip +
           " OTHER.TXT",
       true},
      {"EXACT.ARJ", diz("FILE_ID.DIZ", bound) + arj, true},
      {"OVER.ARJ", diz("FILE_ID.DIZ", bound + 1) + arj, false},
      {"TWO.ARJ",
       diz("FILE_ID.DIZ", bound / 2 + 1) + diz("file_id.diz", bound / 2) + arj +
           " file_id.diz",
       false},
  };
  UseFake(
      "case \"$1\" in e) exec /usr/bin/arj \"$@\";; esac\n"
      "exec /usr/bin/unzip \"$@\"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string make = c.make;
    for (std::size_t at; (at = make.find("ARCHIVE")) != std::string::npos;) {
      make.replace(at, 7, c.name);
    }
    Sh(make + " && rm -f FILE_ID.DIZ file_id.diz OTHER.TXT");
    const std::string old_entry = std::string(c.name) + " old\r\n";
    WriteFileBytes(dir_ / "DESCRIPT.ION", old_entry);
    std::filesystem::remove(dir_ / "ERROR.LOG");
    std::filesystem::remove(dir_ / "log/args.txt");
    EXPECT_EQ(Process(c.name), 0);
    EXPECT_EQ(PathExists(dir_ / "log/args.txt"), c.runs);
    if (c.runs) {
      EXPECT_TRUE(File("DESCRIPT.ION")
                      .starts_with(std::string(c.name) + " " +
                                   DizSegment("A line of the description.")))
          << File("DESCRIPT.ION").substr(0, 60);
      EXPECT_FALSE(PathExists(dir_ / "ERROR.LOG"));
    } else {
      EXPECT_EQ(File("DESCRIPT.ION"), old_entry);
      EXPECT_EQ(File("ERROR.LOG"), std::string("PKUNZIP Error in ") + c.name +
                                       ". Error:Error in ZIP File.\r\n");
    }
  }
}

TEST_F(FakeArchiverTest, OtherFilesRunNoArchiver) {
  UseFake("exit 0");
  WriteFileBytes(dir_ / "GAME.ARC", "archive");
  EXPECT_EQ(Process("GAME.ARC"), 0);
  EXPECT_FALSE(PathExists(dir_ / "log/args.txt"));
  EXPECT_EQ(File("DESCRIPT.ION"), DefaultEntry("GAME.ARC"));
}

}  // namespace
