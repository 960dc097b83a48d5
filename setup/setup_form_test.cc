#include "setup/setup_form.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/config.h"
#include "gtest/gtest.h"
#include "platform/core/runtime.h"
#include "platform/fs/paths.h"
#include "platform/session.h"
#include "platform/tty/bios.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using key_codes::Key;
using testing_util::ReadFileBytes;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

constexpr Key kEnter{13, 0x1C};
constexpr Key kEsc{27, 0x01};
constexpr Key kUp{0, 72};
constexpr Key kDown{0, 80};
constexpr Key kAltY{0, 21};
constexpr Key kF10{0, 68};
constexpr Key kCtrlU{21, 0x16};
constexpr Key kEnd{0, 79};
constexpr Key kCtrlLeft{0, 115};
constexpr Key kCtrlRight{0, 116};
constexpr Key kCtrlUp{0, 141};
constexpr Key kCtrlDown{0, 145};
constexpr Key kCtrlHome{0, 119};
constexpr Key kCtrlEnd{0, 117};
Key Char(char c) { return {static_cast<std::uint8_t>(c), 0}; }

/// The text at a 1-based position of B800h.
std::string ScreenText(int col, int row, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += static_cast<char>(
        bios::CellAt(col - 1 + static_cast<int>(i), row - 1).ch);
  }
  return text;
}
/// The value shown in a field's row, without the blanks after it.
std::string FieldText(int row) {
  std::string text = ScreenText(26, row, 50);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

constexpr std::string_view kHelp3 =
    "Test to be showed if no FILE_ID.DIZ is found";

/// A copy of the built notepull as the program's own file, and two files
/// that stand for the archivers.
class SetupFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    built_ = ReadFileBytes(NOTEPULL_BINARY);
    ASSERT_FALSE(built_.empty());
    WriteFileBytes(exe_, built_);
    fs::permissions(exe_, fs::perms(0755));
    WriteFileBytes(unzip_, "#!/bin/sh\n");
    WriteFileBytes(arj_, "#!/bin/sh\n");
    std::optional<std::uint32_t> stamped = config::StampedExeSize(Dos(exe_));
    ASSERT_TRUE(stamped.has_value());
    config::SetExpectedExeSizeForTests(*stamped);
  }
  void TearDown() override { config::SetExpectedExeSizeForTests(std::nullopt); }

  static std::string Dos(const std::string& host) {
    return paths::DosFormOf(host);
  }

  void ConfigureArchivers(const std::string& pkunzip, const std::string& arj) {
    settings_.pkunzip.Assign(Dos(pkunzip));
    settings_.arj.Assign(Dos(arj));
  }

  /// Runs the form with `keys`; the exit code (255 when the keys ran out).
  int RunForm(std::vector<Key> keys,
              const std::optional<std::string>& program_path = std::nullopt) {
    flag_ = 99;
    session::StartSession({.keys = std::move(keys),
                           .use_terminal = false,
                           .program_path = program_path.value_or(Dos(exe_))});
    int code =
        runtime::RunAsProgram([&] { setup::SetupForm(settings_, flag_); });
    session::EndSession();
    return code;
  }

  /// Runs `body` as the program, with `keys` to read.
  static int RunWithKeys(const std::function<void()>& body,
                         std::vector<Key> keys = {}) {
    session::StartSession({.keys = std::move(keys), .use_terminal = false});
    int code = runtime::RunAsProgram(body);
    session::EndSession();
    return code;
  }

  /// The loaded block with the slots of settings_, as a save writes it.
  std::string BlockBytes() const {
    config::ConfigBlock block = config::LoadedConfig();
    block.arj_path = settings_.arj;
    block.pkunzip_path = settings_.pkunzip;
    block.no_desc_text = settings_.no_desc_text;
    return std::string(reinterpret_cast<const char*>(&block), sizeof block);
  }

  TempDir dir_;
  std::string exe_ = dir_ / "notepull";
  std::string unzip_ = dir_ / "unzip";
  std::string arj_ = dir_ / "arj";
  std::string built_;
  std::uint8_t flag_ = 99;
  /// What the form starts from and leaves; the executable's own at first.
  config::Settings settings_ = config::LoadedSettings();
};

TEST_F(SetupFormTest, FirstRunShowsTheDefaults) {
  EXPECT_EQ(RunForm({kEsc}), 0);
  EXPECT_EQ(flag_, 1);
  EXPECT_EQ(ScreenText(30, 7, 19), "NOTEPULL Setup Menu");
  EXPECT_EQ(ScreenText(5, 10, 21), "NOTEPULL.EXE Path..: ");
  // The program's own path as a Linux user types it, as the archivers'.
  EXPECT_EQ(FieldText(10), exe_);
  EXPECT_EQ(ScreenText(5, 11, 21 + 14), "PKUNZIP.EXE Path...: /usr/bin/unzip");
  EXPECT_EQ(ScreenText(5, 12, 21 + 12), "ARJ.EXE Path.......: /usr/bin/arj");
  EXPECT_EQ(ScreenText(5, 13, 21 + 22),
            "No Description Text: <No Description Found>");
  EXPECT_EQ(ScreenText(5, 15, 40), "Status Message.....: Fill out the above!");
  EXPECT_EQ(settings_.pkunzip.str(), "/usr/bin/unzip");
  EXPECT_EQ(settings_.arj.str(), "/usr/bin/arj");
  // Not a never-configured text: it keeps its blanks until edited.
  EXPECT_EQ(settings_.no_desc_text.str(),
            "<No Description Found>" + std::string(18, ' '));
  EXPECT_EQ(ReadFileBytes(exe_), built_);
}

TEST_F(SetupFormTest, UnknownProgramPathOffersNotepullExe) {
  EXPECT_EQ(RunForm({kEsc}, ""), 0);
  EXPECT_EQ(FieldText(10), "NOTEPULL.EXE");
  EXPECT_EQ(RunForm({kEsc}, Dos(dir_ / "missing")), 0);
  EXPECT_EQ(FieldText(10), "NOTEPULL.EXE");
}

// Key sequences and what they leave: which field was edited shows in the
// settings (an Alt+Y, then a letter, marks the focused field).  "=" is the
// setting as it was, "=X" that setting with an X after it.
struct KeysCase {
  std::string name;
  std::vector<Key> keys;
  std::string pkunzip;  // expected afterwards
  std::string arj;
  std::string no_desc;
};
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class FormKeysTest : public SetupFormTest,
                     public ::testing::WithParamInterface<KeysCase> {};

TEST_P(FormKeysTest, MovesTheFocusAsTheKeysSay) {
  ConfigureArchivers(unzip_, arj_);
  const std::string unzip = Dos(unzip_);
  const std::string arj = Dos(arj_);
  const std::string no_desc = settings_.no_desc_text.str();
  auto expect = [&](const std::string& value, const std::string& unchanged) {
    return value.starts_with("=") ? unchanged + value.substr(1) : value;
  };
  EXPECT_EQ(RunForm(GetParam().keys), 0);
  EXPECT_EQ(flag_, 1);
  EXPECT_EQ(settings_.pkunzip.str(), expect(GetParam().pkunzip, unzip));
  EXPECT_EQ(settings_.arj.str(), expect(GetParam().arj, arj));
  EXPECT_EQ(settings_.no_desc_text.str(), expect(GetParam().no_desc, no_desc));
  EXPECT_EQ(ReadFileBytes(exe_), built_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormKeysTest,
    ::testing::Values(
        KeysCase{"UpFromTheFirstFieldReachesTheLast",
                 {kUp, kAltY, Char('q'), kEsc},
                 "=",
                 "=",
                 "q"},
        KeysCase{"DownAndEnterMoveOn",
                 {kDown, kEnter, kAltY, Char('a'), kEsc},
                 "=",
                 "a",
                 "="},
        KeysCase{"EnterInTheLastFieldWrapsToTheFirst",
                 {kUp, kEnter, kDown, kAltY, Char('p'), kEsc},
                 "p",
                 "=",
                 // Edited on the way: the editor drops its trailing blanks.
                 "<No Description Found>"},
        // Esc in an emptied field is not the end: the 'b' still lands.
        KeysCase{"EscInAnEmptyFieldDoesNothing",
                 {kDown, kAltY, kEsc, Char('b'), kEsc},
                 "b",
                 "=",
                 "="},
        // Neither does Up: the field is edited again until filled.
        KeysCase{"AnEmptiedFieldMustBeFilled",
                 {kDown, kAltY, kUp, kF10, Char('c'), kDown, kEsc},
                 "c",
                 "=",
                 "="},
        // Ctrl+U is an ordinary key, typed into the field.
        KeysCase{"CtrlUDoesNotEmpty", {kDown, kCtrlU, kEsc}, "=", "=", "="},
        // Keys with Ctrl that neither the editor nor the form knows change
        // nothing: the X lands where End left the cursor, in the field
        // that had the focus.
        KeysCase{"CtrlLeftLeavesTheCursorWhereItWas",
                 {kDown, kEnd, kCtrlLeft, Char('X'), kEsc},
                 "=X",
                 "=",
                 "="},
        KeysCase{"CtrlWithOtherCursorKeysChangesNothing",
                 {kDown, kDown, kEnd, kCtrlRight, kCtrlHome, kCtrlEnd, kCtrlUp,
                  kCtrlDown, Char('X'), kEsc},
                 "=",
                 "=X",
                 "="}),
    [](const auto& test) { return test.param.name; });

// The program's path is the field that can hold more than its 50 cells:
// it shows its last part after "...", nothing of it leaves the box, and F10
// saves into the whole path.
TEST_F(SetupFormTest, ALongProgramPathStaysInsideTheBox) {
  ConfigureArchivers(unzip_, arj_);
  EXPECT_EQ(RunForm({kF10}), 0);
  const bios::VideoBuffer short_screen = bios::VideoMemory();
  const std::string saved = ReadFileBytes(exe_);
  ASSERT_NE(saved, built_);

  const std::string dos_dir = Dos(dir_.path());
  ASSERT_LT(dos_dir.size(), 60u);
  const std::string deep_dir =
      dir_ / ("deep-" + std::string(83 - dos_dir.size() - 15, 'd'));
  const std::string deep_exe = deep_dir + "/notepull";
  fs::create_directory(deep_dir);
  WriteFileBytes(deep_exe, built_);
  fs::permissions(deep_exe, fs::perms(0755));
  ASSERT_EQ(Dos(deep_exe).size(), 83u);
  EXPECT_EQ(RunForm({kF10}, Dos(deep_exe)), 0);
  EXPECT_EQ(flag_, 0);

  for (int row = 0; row < bios::kRows; ++row) {
    for (int col = 0; col < bios::kColumns; ++col) {
      // Inside the box: columns 3 to 75, rows 6 to 16 (from 0).
      if (row >= 6 && row <= 16 && col >= 3 && col <= 75) continue;
      const bios::Cell& shown = bios::CellAt(col, row);
      const bios::Cell& before = short_screen[row * bios::kColumns + col];
      ASSERT_EQ(shown.ch, before.ch) << col << "," << row;
      ASSERT_EQ(shown.attr, before.attr) << col << "," << row;
    }
  }
  EXPECT_EQ(ScreenText(5, 10, 71),
            "NOTEPULL.EXE Path..: ..." + deep_exe.substr(deep_exe.size() - 47));
  EXPECT_EQ(ScreenText(5, 11, 21), "PKUNZIP.EXE Path...: ");
  // The same settings went into the program at the whole path.
  EXPECT_EQ(ReadFileBytes(deep_exe), saved);
  EXPECT_EQ(ReadFileBytes(exe_), saved);
}

TEST_F(SetupFormTest, AltYBlanksTheFieldAndKeepsTheFocus) {
  ConfigureArchivers(unzip_, arj_);
  // The keys run out while the emptied field waits to be filled.
  EXPECT_EQ(RunForm({kDown, kDown, kAltY}), 255);
  EXPECT_EQ(settings_.arj.str(), "");
  // The break at the end of input writes "^C" at the cursor, in the
  // field's first two cells; the rest of the field is blank.
  EXPECT_EQ(ScreenText(28, 12, 48), std::string(48, ' '));
  EXPECT_EQ(ScreenText(1, 1, 20), "Full path of ARJ.EXE");
}

TEST_F(SetupFormTest, F10WithAMissingPkunzipGoesToItsField) {
  ConfigureArchivers(dir_ / "no-unzip", dir_ / "no-arj");
  EXPECT_EQ(RunForm({kUp, kF10}), 255);
  EXPECT_EQ(ScreenText(26, 15, 19), "Program not found! ");
  EXPECT_EQ(ScreenText(1, 1, 24), "Full path of PKUNZIP.EXE");
  EXPECT_EQ(ReadFileBytes(exe_), built_);

  // The next edit that ends puts the status message back.
  EXPECT_EQ(RunForm({kUp, kF10, kEsc}), 0);
  EXPECT_EQ(ScreenText(26, 15, 19), "Fill out the above!");
  EXPECT_EQ(flag_, 1);
}

TEST_F(SetupFormTest, F10WithAMissingArjGoesToItsField) {
  ConfigureArchivers(unzip_, dir_ / "no-arj");
  EXPECT_EQ(RunForm({kF10}), 255);
  EXPECT_EQ(ScreenText(26, 15, 19), "Program not found! ");
  EXPECT_EQ(ScreenText(1, 1, 20), "Full path of ARJ.EXE");
}

TEST_F(SetupFormTest, F10WithAllProgramsPresentSaves) {
  ConfigureArchivers(unzip_, arj_);
  // From the last field too, with the text just edited.
  EXPECT_EQ(RunForm({kUp, kAltY, Char('n'), Char('o'), kF10}), 0);
  EXPECT_EQ(flag_, 0);
  EXPECT_EQ(settings_.no_desc_text.str(), "no");

  const std::string saved = ReadFileBytes(exe_);
  ASSERT_EQ(saved.size(), built_.size());
  const std::size_t block = built_.find(config::LoadedConfig().tag_a.str()) - 1;
  EXPECT_EQ(saved.substr(block, sizeof(config::ConfigBlock)), BlockBytes());
  EXPECT_EQ(saved.substr(0, block), built_.substr(0, block));
  EXPECT_EQ(saved.substr(block + sizeof(config::ConfigBlock)),
            built_.substr(block + sizeof(config::ConfigBlock)));
  EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0755));
}

TEST_F(SetupFormTest, RefusedSaveGivesFlagOne) {
  ConfigureArchivers(unzip_, arj_);
  WriteFileBytes(exe_, built_ + "x");
  EXPECT_EQ(RunForm({kF10, Char(' ')}), 0);
  EXPECT_EQ(flag_, 1);
  EXPECT_EQ(ScreenText(26, 15, 45),
            "Something in NOTEPULL.EXE is wrong! Make sure");
  EXPECT_EQ(ReadFileBytes(exe_), built_ + "x");
}

// A copy that is not the program as built: the save is refused, says so
// on the screen and waits for a key, and the file stays as it was.
struct RefusalCase {
  std::string name;
  std::string (*change)(const std::string& built, std::size_t block);
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SaveRefusalTest : public SetupFormTest,
                        public ::testing::WithParamInterface<RefusalCase> {
 protected:
  std::string Changed() const {
    return GetParam().change(
        built_, built_.find(config::LoadedConfig().tag_a.str()) - 1);
  }
};

TEST_P(SaveRefusalTest, ShowsWhyAndLeavesTheFileUntouched) {
  const std::string changed = Changed();
  WriteFileBytes(exe_, changed);
  fs::permissions(exe_, fs::perms(0755));
  const auto mtime = fs::last_write_time(exe_);
  ConfigureArchivers("/usr/bin/unzip", "/usr/bin/arj");

  bool saved = true;
  EXPECT_EQ(RunWithKeys(
                [&] { saved = setup::SaveConfiguration(Dos(exe_), settings_); },
                {Char('x')}),
            0);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ScreenText(26, 15, 45),
            "Something in NOTEPULL.EXE is wrong! Make sure");
  EXPECT_EQ(ScreenText(26, 16, 47),
            "your copy is NOT exepacked or changed. Aborted!");
  EXPECT_EQ(bios::CellAt(25, 14).attr, 0xF0);
  EXPECT_EQ(bios::CellAt(25, 15).attr, 0xF0);
  EXPECT_EQ(ReadFileBytes(exe_), changed);
  EXPECT_EQ(fs::last_write_time(exe_), mtime);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"arj", "notepull", "unzip"}));
}

TEST_P(SaveRefusalTest, WaitsForAKeyWithPressAnyKey) {
  WriteFileBytes(exe_, Changed());
  // No key to read: the program ends at the wait, the prompt still shown.
  EXPECT_EQ(RunWithKeys(
                [&] { (void)setup::SaveConfiguration(Dos(exe_), settings_); }),
            255);
  EXPECT_EQ(ScreenText(1, 25, 16), "Press any key...");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRefusalTest,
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

}  // namespace
