#include "setup/setup_form.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/core/short_string.h"
#include "platform/fs/attributes.h"
#include "platform/fs/drives.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/paths.h"
#include "platform/tty/bios.h"
#include "platform/tty/console.h"
#include "platform/tty/key_codes.h"
#include "screen/field_editor.h"
#include "screen/screen.h"

namespace setup {

namespace {

constexpr std::uint8_t kFieldAttr = 0x70;
constexpr std::uint8_t kHeadingAttr = 0x7E;
constexpr std::uint8_t kValueCol = 26;
constexpr std::uint8_t kFirstFieldRow = 10;
constexpr std::uint8_t kStatusRow = 15;

using key_codes::kEnter;
using key_codes::kEsc;
using key_codes::scan::kAltY;
using key_codes::scan::kDown;
using key_codes::scan::kF10;
using key_codes::scan::kUp;
constexpr screen::KeySet kFormKeys =
    screen::KeySetOf({kEnter, kAltY, kEsc, kF10, kUp, kDown});

constexpr std::uint8_t kFieldCount = 4;

struct Field {
  std::string_view label;
  std::string_view help;
  std::uint8_t length;
};
constexpr std::array<Field, kFieldCount> kFields = {{
    {"NOTEPULL.EXE Path..: ",
     "Full path of NOTEPULL.EXE by Qazor of Vellumites", 50},
    {"PKUNZIP.EXE Path...: ", "Full path of PKUNZIP.EXE", 50},
    {"ARJ.EXE Path.......: ", "Full path of ARJ.EXE", 50},
    {"No Description Text: ", "Test to be showed if no FILE_ID.DIZ is found",
     40},
}};

constexpr std::string_view kNotFilled = "NOTFILLED";
// Never-configured archiver paths become the Linux programs that stand in
// for ARJ and PKUNZIP.
constexpr std::string_view kDefaultArjPath = "/usr/bin/arj";
constexpr std::string_view kDefaultPkunzipPath = "/usr/bin/unzip";
constexpr std::string_view kDefaultNoDescText = "<No Description Found>";

constexpr std::string_view kFillOut = "Fill out the above!";
constexpr std::string_view kNotFound = "Program not found! ";

/// What the form edits: the executable to write into (field 0) and the
/// settings.
struct FormValues {
  ShortString<255> exe_path;
  config::Settings& settings;
};

template <std::size_t N>
void ReplaceIfNotFilled(ShortString<N>& slot, std::string_view fallback) {
  if (slot.view().starts_with(kNotFilled)) slot.Assign(fallback);
}

std::string SettingOf(const FormValues& values, std::uint8_t focus) {
  switch (focus) {
    case 0:
      return values.exe_path.str();
    case 1:
      return values.settings.pkunzip.str();
    case 2:
      return values.settings.arj.str();
    default:
      return values.settings.no_desc_text.str();
  }
}

/// Stores a text into a setting; each keeps as much as its capacity holds.
void StoreSetting(FormValues& values, std::uint8_t focus,
                  std::string_view text) {
  switch (focus) {
    case 0:
      values.exe_path.Assign(text);
      break;
    case 1:
      values.settings.pkunzip.Assign(text);
      break;
    case 2:
      values.settings.arj.Assign(text);
      break;
    default:
      values.settings.no_desc_text.Assign(text);
      break;
  }
}

void PaintForm() {
  console::ClrScr();
  screen::PaintBackdrop();
  screen::DrawBox(2, 76, 5, 17, kFieldAttr);
  screen::WriteAt(30, 7, "NOTEPULL Setup Menu", kHeadingAttr);
  screen::ShowStatus(
      "[Cursor Up/Down] Change inputfield  [ESC] Abort  [F10] Save changes");
}

/// The executable is found when the form can write into it: an existing
/// file that is not read-only.
bool ExecutableFound(std::string_view path) {
  attributes::AttributeSet attr;
  return file_ops::FileExists(path) &&
         attributes::GetAttr(path, attr) == dos::kOk &&
         !attr.Has(attributes::kReadOnly);
}

/// A setting as its field shows it while it is not edited: a text longer
/// than the field shows its last part after "...", so a long program path
/// keeps its file name in sight and stays inside the box.
std::string Shown(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  constexpr std::string_view kMark = "...";
  return std::string(kMark) +
         std::string(text.substr(text.size() - (width - kMark.size())));
}

/// The first program path of the form that names no file: its field.
std::optional<std::uint8_t> FirstMissingProgram(const FormValues& values) {
  if (!ExecutableFound(values.exe_path.view())) return 0;
  if (!file_ops::FileExists(values.settings.pkunzip.view())) return 1;
  if (!file_ops::FileExists(values.settings.arj.view())) return 2;
  return std::nullopt;
}

/// The executable the form saves into as it first shows it: as a Linux
/// user types it, beside /usr/bin/unzip; either form names the same file
/// when it is saved into.
std::string FirstExePath() {
  std::string program = drives::ProgramPath();
  return !program.empty() && ExecutableFound(program)
             ? paths::LinuxFormOf(program)
             : "NOTEPULL.EXE";
}

void PaintValues(const FormValues& values) {
  for (std::uint8_t focus = 0; focus < kFieldCount; ++focus) {
    screen::WriteAt(5, static_cast<std::uint8_t>(kFirstFieldRow + focus),
                    std::string(kFields[focus].label) +
                        Shown(SettingOf(values, focus), kFields[focus].length),
                    kFieldAttr);
  }
  screen::WriteAt(5, kStatusRow,
                  "Status Message.....: " + std::string(kFillOut), kFieldAttr);
}

std::uint8_t RowOf(std::uint8_t focus) {
  return static_cast<std::uint8_t>(kFirstFieldRow + focus);
}

/// Edits the field `focus` until it holds a text and a form key ends the
/// edit; stores the text.  The key.
std::uint8_t EditFocusedField(FormValues& values, std::uint8_t focus) {
  const Field& field = kFields[focus];
  const std::uint8_t row = RowOf(focus);
  std::string work = SettingOf(values, focus);
  screen::ClearTitleBar();
  screen::ShowTitle(field.help);
  std::uint8_t key = 0;
  // An empty field must be filled before any key counts.
  do {
    std::uint8_t pos = 1;
    key = screen::EditField(kValueCol, row, field.length, field.length,
                            kFieldAttr, screen::InputAny, pos, work, kFormKeys);
  } while (work.empty());
  screen::WriteAt(kValueCol, kStatusRow, kFillOut, kFieldAttr);
  StoreSetting(values, focus, work);
  // The editor leaves the start of a longer text in the field.
  if (work.size() > field.length) {
    screen::WriteAt(kValueCol, row, Shown(work, field.length), kFieldAttr);
  }
  return key;
}

/// What `key` does after an edit: moves the focus, blanks the field, or
/// saves when every program is found.  Whether the form is to be saved.
bool ActOnKey(std::uint8_t key, FormValues& values, std::uint8_t& focus) {
  switch (key) {
    case kEnter:
    case kDown:
      focus = static_cast<std::uint8_t>((focus + 1) % kFieldCount);
      return false;
    case kUp:
      focus =
          static_cast<std::uint8_t>((focus + kFieldCount - 1) % kFieldCount);
      return false;
    case kAltY:
      StoreSetting(values, focus, "");
      screen::WriteAt(kValueCol, RowOf(focus), std::string(50, ' '),
                      kFieldAttr);
      return false;
    case kF10:
      if (std::optional<std::uint8_t> missing = FirstMissingProgram(values)) {
        screen::WriteAt(kValueCol, kStatusRow, kNotFound, kFieldAttr);
        focus = *missing;
        return false;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

bool SaveConfiguration(std::string_view exe_path,
                       const config::Settings& settings) {
  if (config::WriteConfiguration(exe_path, settings,
                                 config::ExpectedExeSize()) ==
      config::ConfigWrite::kWritten) {
    return true;
  }
  constexpr std::uint8_t kBlinkingAlert = 0xF0;
  screen::WriteAt(26, 15, "Something in NOTEPULL.EXE is wrong! Make sure",
                  kBlinkingAlert);
  screen::WriteAt(26, 16, "your copy is NOT exepacked or changed. Aborted!",
                  kBlinkingAlert);
  screen::ShowStatus("Press any key...");
  screen::WaitKey();
  screen::ClearStatusBar();
  return false;
}

void SetupForm(config::Settings& settings, std::uint8_t& result_flag) {
  PaintForm();
  FormValues values{{}, settings};
  values.exe_path.Assign(FirstExePath());
  ReplaceIfNotFilled(settings.arj, kDefaultArjPath);
  ReplaceIfNotFilled(settings.pkunzip, kDefaultPkunzipPath);
  ReplaceIfNotFilled(settings.no_desc_text, kDefaultNoDescText);
  PaintValues(values);

  std::uint8_t focus = 0;
  bool saved = false;
  std::uint8_t key = 0;
  do {
    key = EditFocusedField(values, focus);
    saved = ActOnKey(key, values, focus);
  } while (key != kEsc && !saved);

  screen::ClearTitleBar();
  screen::ClearStatusBar();
  if (key == kEsc) {
    result_flag = 1;
    return;
  }
  result_flag = 0;
  if (!SaveConfiguration(values.exe_path.view(), settings)) result_flag = 1;
}

}  // namespace setup
