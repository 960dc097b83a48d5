#include "config/config.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "platform/core/runtime.h"
#include "platform/fs/attributes.h"
#include "platform/fs/files.h"
#include "platform/fs/paths.h"
#include "platform/session.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::ReadFileBytes;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

// The tags come from the block itself, so this file adds no copy of them
// to any binary either.
std::string TagA() { return config::LoadedConfig().tag_a.str(); }
std::string TagB() { return config::LoadedConfig().tag_b.str(); }
std::string TagC() { return config::LoadedConfig().tag_c.str(); }

std::string BytesOf(const void* data, std::size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

std::size_t Occurrences(const std::string& haystack, const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(text); at != std::string::npos;
       at = haystack.find(text, at + 1)) {
    ++count;
  }
  return count;
}

/// The slot records of the block, in file order, with their offsets in it.
struct SlotRange {
  std::size_t offset;
  std::size_t size;
};
constexpr SlotRange kSlots[] = {
    {offsetof(config::ConfigBlock, arj_path), sizeof(ShortString<50>)},
    {offsetof(config::ConfigBlock, pkunzip_path), sizeof(ShortString<50>)},
    {offsetof(config::ConfigBlock, no_desc_text), sizeof(ShortString<40>)},
};

bool InSlot(std::size_t offset_in_block) {
  for (const SlotRange& slot : kSlots) {
    if (offset_in_block >= slot.offset &&
        offset_in_block < slot.offset + slot.size) {
      return true;
    }
  }
  return false;
}

TEST(ConfigBlockTest, IsLaidOutAsTheFileFormat) {
  EXPECT_TRUE(std::is_trivially_copyable_v<config::ConfigBlock>);
  std::string expected;
  for (char tag : {'A', 'B', 'C'}) {
    expected += '\6';
    expected += "QAZOR";
    expected += tag;
    expected += '\0';
    if (tag != 'C') {
      expected += '\62' + std::string("NOTFILLED") + std::string(41, ' ');
    } else {
      expected +=
          '\50' + std::string("<No Description Found>") + std::string(18, ' ');
    }
    expected += '\0';
  }
  EXPECT_EQ(BytesOf(&config::LoadedConfig(), sizeof(config::ConfigBlock)),
            expected);
  // The settings are the block's slots, the bytes beyond their lengths
  // included.
  const config::Settings settings = config::LoadedSettings();
  EXPECT_EQ(settings.arj.str(), "NOTFILLED" + std::string(41, ' '));
  EXPECT_EQ(settings.no_desc_text.size(), 40u);
  EXPECT_EQ(BytesOf(&settings.pkunzip, sizeof settings.pkunzip),
            expected.substr(offsetof(config::ConfigBlock, pkunzip_path), 51));
}

// The executable as built: stamped with its own size, each tag exactly once
// (in the block, which stands in the file as in memory).
TEST(BuiltExecutableTest, CarriesItsSizeAndEachTagOnce) {
  const std::string bytes = ReadFileBytes(NOTEPULL_BINARY);
  ASSERT_FALSE(bytes.empty());
  std::optional<std::uint32_t> stamped =
      config::StampedExeSize(paths::DosFormOf(NOTEPULL_BINARY));
  ASSERT_TRUE(stamped.has_value());
  EXPECT_EQ(*stamped, bytes.size());
  EXPECT_EQ(*stamped, fs::file_size(NOTEPULL_BINARY));
  for (const std::string& tag : {TagA(), TagB(), TagC()}) {
    EXPECT_EQ(Occurrences(bytes, tag), 1u) << tag;
  }
  std::size_t block = bytes.find(TagA()) - 1;
  EXPECT_EQ(bytes.substr(block, sizeof(config::ConfigBlock)),
            BytesOf(&config::LoadedConfig(), sizeof(config::ConfigBlock)));
}

// SeekTag over files made for the purpose: where the tag lies, and where the
// file stands afterwards.
struct SeekCase {
  std::string name;
  std::string contents;
  bool found;
  std::int64_t position;
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class SeekTagTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekTagTest, FindsTheTagAndStandsAtItsSlot) {
  TempDir dir;
  WriteFileBytes(dir / "F.BIN", GetParam().contents);
  files::ByteFile file;
  ASSERT_EQ(file.Open(paths::DosFormOf(dir / "F.BIN"), files::Access::kRead),
            0);
  runtime::Check(file.Seek(5));
  EXPECT_EQ(config::SeekTag(file, "QAZORB"), GetParam().found);
  std::int64_t position = -1;
  ASSERT_EQ(file.Position(position), 0);
  EXPECT_EQ(position, GetParam().position);
}

// Built at run time, so the tag texts do not stand in the test binary.
std::string Tag(char last) { return std::string("QAZOR") + last; }
const std::string kFillerAndLength("\0\6", 2);

INSTANTIATE_TEST_SUITE_P(
    Cases, SeekTagTest,
    ::testing::Values(
        SeekCase{"AtTheStart", Tag('B') + kFillerAndLength + "slot", true, 7},
        SeekCase{"InTheFirstBlock",
                 std::string(100, 'x') + Tag('B') + kFillerAndLength, true,
                 107},
        // Three characters in the first block, three in the second.
        SeekCase{"AcrossABlockBoundary",
                 std::string(2045, 'x') + Tag('B') + kFillerAndLength +
                     std::string(3000, 'y'),
                 true, 2052},
        SeekCase{"InALaterBlock",
                 std::string(5000, 'x') + Tag('B') + kFillerAndLength, true,
                 5007},
        SeekCase{"AfterAnotherTag", Tag('A') + Tag('B') + kFillerAndLength,
                 true, 13},
        SeekCase{"AtTheVeryEnd", std::string(10, 'x') + Tag('B'), true, 17},
        SeekCase{"Missing", std::string(3000, 'x') + Tag('C'), false, 0},
        SeekCase{"CutShort", std::string(2046, 'x') + "QAZOR", false, 0},
        SeekCase{"EmptyFile", "", false, 0},
        // A byte that breaks a match is not tried as a new start.
        SeekCase{"RightAfterABrokenStart", "Q" + Tag('B') + kFillerAndLength,
                 false, 0},
        SeekCase{"AfterABrokenStart", "QAX" + Tag('B') + kFillerAndLength, true,
                 10}),
    [](const auto& test) { return test.param.name; });

/// Copies of the built notepull in a directory of their own; the expected
/// size is the built one's.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    built_ = ReadFileBytes(NOTEPULL_BINARY);
    ASSERT_FALSE(built_.empty());
    WriteFileBytes(exe_, built_);
    fs::permissions(exe_, fs::perms(0755));
    std::optional<std::uint32_t> stamped = config::StampedExeSize(Dos(exe_));
    ASSERT_TRUE(stamped.has_value());
    config::SetExpectedExeSizeForTests(*stamped);
    block_ = built_.find(TagA()) - 1;
  }
  void TearDown() override { config::SetExpectedExeSizeForTests(std::nullopt); }

  static std::string Dos(const std::string& host) {
    return paths::DosFormOf(host);
  }

  /// Runs `body` as the program, with `keys` to read.
  static int RunWithKeys(const std::function<void()>& body,
                         std::vector<key_codes::Key> keys = {}) {
    session::StartSession({.keys = std::move(keys), .use_terminal = false});
    int code = runtime::RunAsProgram(body);
    session::EndSession();
    return code;
  }

  void SetSlots(std::string_view arj, std::string_view pkunzip,
                std::string_view no_desc) {
    settings_.arj.Assign(arj);
    settings_.pkunzip.Assign(pkunzip);
    settings_.no_desc_text.Assign(no_desc);
  }
  /// WriteConfiguration of settings_ against the built program's size.
  config::ConfigWrite Write(const std::string& exe) {
    return config::WriteConfiguration(Dos(exe), settings_,
                                      config::ExpectedExeSize());
  }
  /// The loaded block with the slots of settings_.
  std::string BlockBytes() const {
    config::ConfigBlock block = config::LoadedConfig();
    block.arj_path = settings_.arj;
    block.pkunzip_path = settings_.pkunzip;
    block.no_desc_text = settings_.no_desc_text;
    return BytesOf(&block, sizeof block);
  }

  std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir_;
  std::string exe_ = dir_ / "notepull";
  std::string built_;
  std::size_t block_ = 0;
  config::Settings settings_ = config::LoadedSettings();
};

TEST_F(SaveTest, ChangesOnlyTheSlotBytes) {
  SetSlots("/opt/arj/bin/arj-with-a-long-name", "/usr/bin/unzip", "none");
  config::ConfigWrite result = config::ConfigWrite::kRefused;
  ASSERT_EQ(RunWithKeys([&] { result = Write(exe_); }), 0);
  EXPECT_EQ(result, config::ConfigWrite::kWritten);

  const std::string saved = ReadFileBytes(exe_);
  ASSERT_EQ(saved.size(), built_.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i] == built_[i]) continue;
    ASSERT_TRUE(i >= block_ && InSlot(i - block_)) << "byte " << i;
  }
  EXPECT_EQ(saved.substr(block_, sizeof(config::ConfigBlock)), BlockBytes());
  EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0755));
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"notepull"});

  // A shorter path after the longer one: only its length byte says so.
  settings_.arj.Assign("/usr/bin/arj");
  ASSERT_EQ(RunWithKeys([&] { result = Write(exe_); }), 0);
  const std::string shorter = ReadFileBytes(exe_);
  EXPECT_EQ(static_cast<unsigned char>(shorter[block_ + 8]), 12u);
  EXPECT_EQ(shorter.substr(block_ + 9, 12), "/usr/bin/arj");
}

TEST_F(SaveTest, SavingTheSameValuesAgainChangesNoByte) {
  SetSlots("/usr/bin/arj", "/usr/bin/unzip", "<No Description Found>");
  config::ConfigWrite result = config::ConfigWrite::kRefused;
  ASSERT_EQ(RunWithKeys([&] { result = Write(exe_); }), 0);
  ASSERT_EQ(result, config::ConfigWrite::kWritten);
  const std::string first = ReadFileBytes(exe_);
  ASSERT_EQ(RunWithKeys([&] { result = Write(exe_); }), 0);
  ASSERT_EQ(result, config::ConfigWrite::kWritten);
  EXPECT_EQ(ReadFileBytes(exe_), first);
  EXPECT_NE(first, built_);
}

// Through a symbolic link the file it names is set up, and the link stays;
// the DOS attributes stay with the file.
TEST_F(SaveTest, KeepsTheLinkAndTheAttributes) {
  const std::string link = dir_ / "np-link";
  fs::create_symlink(exe_, link);
  ASSERT_EQ(attributes::SetAttr(Dos(exe_),
                                attributes::kHidden | attributes::kArchive),
            0);
  attributes::AttributeSet before;
  ASSERT_EQ(attributes::GetAttr(Dos(exe_), before), 0);
  SetSlots("/usr/bin/arj", "/usr/bin/unzip", "x");
  config::ConfigWrite result = config::ConfigWrite::kRefused;
  ASSERT_EQ(RunWithKeys([&] { result = Write(link); }), 0);
  EXPECT_EQ(result, config::ConfigWrite::kWritten);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), exe_);
  EXPECT_NE(ReadFileBytes(exe_), built_);
  attributes::AttributeSet after;
  ASSERT_EQ(attributes::GetAttr(Dos(exe_), after), 0);
  EXPECT_EQ(after, before);
}

// A copy that is not the program as built is refused and left alone (the
// setup form's tests show what the form says then).
struct RefusalCase {
  std::string name;
  std::string (*change)(const std::string& built, std::size_t block);
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public SaveTest,
                    public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, LeavesTheFileUntouched) {
  const std::string changed = GetParam().change(built_, block_);
  WriteFileBytes(exe_, changed);
  fs::permissions(exe_, fs::perms(0755));
  const auto mtime = fs::last_write_time(exe_);
  SetSlots("/usr/bin/arj", "/usr/bin/unzip", "x");

  config::ConfigWrite result = config::ConfigWrite::kWritten;
  EXPECT_EQ(RunWithKeys([&] { result = Write(exe_); }), 0);
  EXPECT_EQ(result, config::ConfigWrite::kRefused);
  EXPECT_EQ(ReadFileBytes(exe_), changed);
  EXPECT_EQ(fs::last_write_time(exe_), mtime);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"notepull"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"OneByteLonger", [](const std::string& built,
                                        std::size_t) { return built + '\0'; }},
        RefusalCase{"OneByteShorter",
                    [](const std::string& built, std::size_t) {
                      return built.substr(0, built.size() - 1);
                    }},
        RefusalCase{
            "TagBAltered",
            [](const std::string& built, std::size_t block) {
              std::string changed = built;
              changed[block + offsetof(config::ConfigBlock, tag_b) + 6] = 'X';
              return changed;
            }}),
    [](const auto& test) { return test.param.name; });

// Where the file cannot be replaced, the program ends with the DOS error
// number as a run-time error, and the file stays as it was.
TEST_F(SaveTest, ReadOnlyFileOrDirectoryIsARunTimeError) {
  SetSlots("/usr/bin/arj", "/usr/bin/unzip", "x");
  for (bool read_only_dir : {false, true}) {
    SCOPED_TRACE(read_only_dir ? "read-only directory" : "read-only file");
    fs::permissions(exe_, fs::perms(read_only_dir ? 0755 : 0555));
    fs::permissions(dir_.path(), fs::perms(read_only_dir ? 0555 : 0755));
    EXPECT_EQ(RunWithKeys([&] { (void)Write(exe_); }), 5);
    EXPECT_TRUE(runtime::Status().error_addr.has_value());
    fs::permissions(dir_.path(), fs::perms(0755));
    EXPECT_EQ(ReadFileBytes(exe_), built_);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"notepull"});
  }
}

// A file made for the purpose: tag A across a 2048-byte boundary; each slot
// lands right behind its tag, and nothing else changes.
TEST_F(SaveTest, WritesASlotWhoseTagCrossesABlockBoundary) {
  std::string file(2045, 'x');
  file += BytesOf(&config::LoadedConfig().tag_a.chars, 6) + '\0';
  const std::size_t arj_at = file.size();
  file += std::string(51, '.') + "gap" + TagB() + '\0';
  const std::size_t pkunzip_at = file.size();
  file += std::string(51, '.') + TagC() + '\0';
  const std::size_t no_desc_at = file.size();
  file += std::string(41, '.') + "tail";
  WriteFileBytes(exe_, file);
  config::SetExpectedExeSizeForTests(static_cast<std::uint32_t>(file.size()));
  SetSlots("/usr/bin/arj", "/usr/bin/unzip", "text");

  config::ConfigWrite result = config::ConfigWrite::kRefused;
  ASSERT_EQ(RunWithKeys([&] { result = Write(exe_); }), 0);
  ASSERT_EQ(result, config::ConfigWrite::kWritten);
  std::string expected = file;
  expected.replace(arj_at, 51, BytesOf(&settings_.arj, 51));
  expected.replace(pkunzip_at, 51, BytesOf(&settings_.pkunzip, 51));
  expected.replace(no_desc_at, 41, BytesOf(&settings_.no_desc_text, 41));
  EXPECT_EQ(ReadFileBytes(exe_), expected);
}

// The configuration writer, as a packager or the demo runs it.
TEST_F(SaveTest, ConfigToolWritesTheSettings) {
  const std::string tool = NOTEPULL_CONFIG_TOOL;
  auto run = [&](const std::string& exe) {
    std::string command = "'" + tool + "' '" + exe +
                          "' /usr/bin/arj /usr/bin/unzip "
                          "'<No Description Found>' 2>/dev/null";
    return std::system(command.c_str());
  };
  ASSERT_EQ(run(exe_), 0);
  const std::string saved = ReadFileBytes(exe_);
  ASSERT_EQ(saved.size(), built_.size());
  files::ByteFile file;
  ASSERT_EQ(file.Open(Dos(exe_), files::Access::kRead), 0);
  std::string slot(51, '\0');
  std::size_t got = 0;
  ASSERT_TRUE(config::SeekTag(file, TagA()));
  ASSERT_EQ(file.Read(slot.data(), 51, got), 0);
  EXPECT_EQ(slot, '\14' + std::string("/usr/bin/arj") + std::string(38, ' '));
  ASSERT_TRUE(config::SeekTag(file, TagB()));
  ASSERT_EQ(file.Read(slot.data(), 51, got), 0);
  EXPECT_EQ(slot, '\16' + std::string("/usr/bin/unzip") + std::string(36, ' '));
  ASSERT_EQ(file.Close(), 0);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i] != built_[i]) {
      ASSERT_TRUE(i >= block_ && InSlot(i - block_)) << i;
    }
  }
  ASSERT_EQ(run(exe_), 0);
  EXPECT_EQ(ReadFileBytes(exe_), saved);

  // Not a notepull as built: refused, untouched.
  WriteFileBytes(exe_, built_ + "x");
  EXPECT_NE(run(exe_), 0);
  EXPECT_EQ(ReadFileBytes(exe_), built_ + "x");
}

// What a user of the tool asks of it: its help on standard output, the
// settings shown, and a relative archiver path refused with the form's
// reason, since the batch would find nothing under it.
TEST_F(SaveTest, ConfigToolHelpsShowsAndRefusesRelativePaths) {
  const std::string tool = "'" + std::string(NOTEPULL_CONFIG_TOOL) + "'";
  const std::string out = dir_ / "out.txt";
  auto run = [&](const std::string& args) {
    int status =
        std::system((tool + " " + args + " >'" + out + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--help"), 0);
  EXPECT_TRUE(ReadFileBytes(out).starts_with("usage: notepull-config"));
  ASSERT_EQ(run("'" + exe_ + "' /usr/bin/arj /usr/bin/unzip '<none>'"), 0);
  EXPECT_EQ(run("--show '" + exe_ + "'"), 0);
  EXPECT_EQ(ReadFileBytes(out),
            "ARJ path:     /usr/bin/arj\nPKUNZIP path: /usr/bin/unzip\n"
            "No FILE_ID.DIZ: <none>\n");
  const std::string saved = ReadFileBytes(exe_);
  EXPECT_EQ(run("'" + exe_ + "' arj unzip '<none>'"), 2);
  EXPECT_NE(ReadFileBytes(out).find("arj: Program not found!"),
            std::string::npos)
      << ReadFileBytes(out);
  EXPECT_EQ(ReadFileBytes(exe_), saved);
}

// The texts as the form stores them when they are typed: code page 437.
// What the field cannot take is refused and names the character; --show
// gives the text back in UTF-8, or in ASCII stand-ins where the locale is
// not UTF-8.
TEST_F(SaveTest, ConfigToolStoresCodePage437) {
  const std::string tool = "'" + std::string(NOTEPULL_CONFIG_TOOL) + "'";
  const std::string out = dir_ / "out.txt";
  auto run = [&](const std::string& env, const std::string& args) {
    int status = std::system(
        (env + " " + tool + " " + args + " >'" + out + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  auto configure = [&](const std::string& text) {
    return run("", "'" + exe_ + "' /usr/bin/arj /usr/bin/unzip '" + text + "'");
  };
  auto stored_text = [&] {
    files::ByteFile file;
    EXPECT_EQ(file.Open(Dos(exe_), files::Access::kRead), 0);
    ShortString<40> slot{};
    std::size_t got = 0;
    EXPECT_TRUE(config::SeekTag(file, TagC()));
    EXPECT_EQ(file.Read(&slot, sizeof slot, got), 0);
    EXPECT_EQ(file.Close(), 0);
    return slot.str();
  };

  ASSERT_EQ(configure("Gr\xC3\xB6\xC3\x9F"
                      "e \xC3\xBC \xC3\xB8"),
            0)
      << ReadFileBytes(out);  // Größe ü ø
  EXPECT_EQ(stored_text(),
            "Gr\x94\xE1"
            "e \x81 \x9B");
  ASSERT_EQ(run("LC_ALL=C.UTF-8", "--show '" + exe_ + "'"), 0);
  EXPECT_NE(ReadFileBytes(out).find("No FILE_ID.DIZ: Gr\xC3\xB6\xC3\x9F"
                                    "e \xC3\xBC \xC3\xB8\n"),
            std::string::npos)
      << ReadFileBytes(out);
  ASSERT_EQ(run("LC_ALL=C", "--show '" + exe_ + "'"), 0);
  EXPECT_NE(ReadFileBytes(out).find("No FILE_ID.DIZ: GroBe u o\n"),
            std::string::npos)
      << ReadFileBytes(out);
  // 40 characters fit, however many bytes their UTF-8 takes.
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "\xC3\xBC";
  ASSERT_EQ(configure(forty), 0) << ReadFileBytes(out);
  EXPECT_EQ(stored_text(), std::string(40, '\x81'));

  const std::string saved = ReadFileBytes(exe_);
  struct Refusal {
    std::string args;
    std::string message;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {"/usr/bin/arj /usr/bin/unzip '5 \xE2\x82\xAC'",
            "NODESCTEXT: \"\xE2\x82\xAC\" (U+20AC) has no code page 437 form"},
           {"/usr/bin/arj /usr/bin/unzip 'Gr\xF6\xDF"
            "e'",
            "NODESCTEXT: byte 3 (F6h) is not UTF-8"},
           {"/usr/bin/arj /usr/bin/unzip 'a\tb'",
            "NODESCTEXT: U+0009 is a control character"},
           {"/usr/bin/arj /usr/bin/unzip '" + forty + "x'", "the text 40"},
           {"'/usr/bin/\xE2\x98\xBA' /usr/bin/unzip '<none>'",  // ☺
            "ARJPATH: \"\xE2\x98\xBA\" (U+263A) has no code page 437 form"},
           {"/usr/bin/arj '/opt/\xC3\xBC/unzip' '<none>'",
            "/opt/\xC3\xBC/unzip: Program not found! notepull keeps its "
            "paths in code page 437"},
       }) {
    EXPECT_EQ(run("", "'" + exe_ + "' " + r.args), 2) << r.args;
    EXPECT_NE(ReadFileBytes(out).find(r.message), std::string::npos)
        << ReadFileBytes(out);
    EXPECT_EQ(ReadFileBytes(exe_), saved) << r.args;
  }
}

// --copy-settings: the three slot records of one notepull, byte for byte,
// into another as built; refused for a block of another layout, and
// nothing to carry from one never configured.
TEST_F(SaveTest, ConfigToolCopiesTheSettingsOfAnotherCopy) {
  const std::string tool = "'" + std::string(NOTEPULL_CONFIG_TOOL) + "'";
  const std::string out = dir_ / "out.txt";
  const std::string old_exe = dir_ / "old";
  auto run = [&](const std::string& args) {
    int status =
        std::system((tool + " " + args + " >'" + out + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string copy = "--copy-settings '" + old_exe + "' '" + exe_ + "'";

  WriteFileBytes(old_exe, built_);
  EXPECT_EQ(run(copy), 4);
  EXPECT_NE(ReadFileBytes(out).find("was never configured"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(exe_), built_);

  ASSERT_EQ(run("'" + old_exe + "' /usr/bin/arj /usr/bin/unzip '\xC3\xBC'"), 0);
  // Bytes beyond the lengths come along too: the records are copied whole.
  ASSERT_EQ(run("'" + old_exe + "' /bin/arj /bin/unzip '<none>'"), 0);
  const std::string configured = ReadFileBytes(old_exe);
  ASSERT_EQ(run(copy), 0) << ReadFileBytes(out);
  EXPECT_EQ(ReadFileBytes(exe_), configured);

  // Tag B elsewhere than this layout has it: inside the ARJ slot's unused
  // characters, its own place overwritten.
  std::string moved = configured;
  moved.replace(block_ + offsetof(config::ConfigBlock, tag_b) + 1, 6, "XXXXXX");
  moved.replace(block_ + offsetof(config::ConfigBlock, arj_path) + 40, 6,
                TagB());
  for (const std::string& other : {moved, configured + "x"}) {
    WriteFileBytes(old_exe, other);
    WriteFileBytes(exe_, built_);
    EXPECT_EQ(run(copy), 1);
    EXPECT_NE(ReadFileBytes(out).find("is not laid out as this notepull's"),
              std::string::npos)
        << ReadFileBytes(out);
    EXPECT_EQ(ReadFileBytes(exe_), built_);
  }
  WriteFileBytes(old_exe, "#!/bin/sh\n");
  EXPECT_EQ(run(copy), 1);
  EXPECT_NE(ReadFileBytes(out).find("is not a notepull executable"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(exe_), built_);
}

}  // namespace
