// screen_shots SAMPLE_DIR OUT_DIR: pictures of the program's two screens
// for the README, as a user sees them.  Runs the whole program in this
// process, configured with /usr/bin/unzip and /usr/bin/arj:
//
// - setup-form.png: `/SETUP` with the PKUNZIP.EXE field being edited (Down,
//   then End), taken while the form waits for the next key: the field's
//   help on the title bar, the key legend on the status bar, the cursor
//   after the path.  The program's own path reads C:\usr\local\bin\notepull,
//   as for a notepull installed there: in a mount namespace of this process
//   a tmpfs over /usr/local/bin holds a stand-in file (the host never sees
//   it).  Where no namespace can be had, the form shows its own fallback,
//   NOTEPULL.EXE.
// - work-screen.png: a batch over SAMPLE_DIR, taken as it turns to its last
//   file but one: the progress in the banner, the current file on the top
//   row, the archivers' output so far in the lower box.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "driver/run_program.h"
#include "platform/fs/paths.h"
#include "platform/tty/bios.h"
#include "screen/screen_png.h"
#include "tests/test_util.h"

namespace {

constexpr const char* kInstalledDir = "/usr/local/bin";

struct Picture {
  bios::VideoBuffer cells;
  bool program_font;
  screen::PngCursor cursor;
};

Picture ScreenNow() {
  std::uint8_t col, row, start, end;
  bios::GetCursorPos(col, row);
  bios::GetCursorShape(start, end);
  return {bios::VideoMemory(), bios::UserFontLoaded(),
          screen::PngCursor{col, row, start, end}};
}

bool Save(const std::optional<Picture>& picture, const std::string& path) {
  if (!picture || !screen::WriteScreenPng(picture->cells, picture->program_font,
                                          path, picture->cursor)) {
    std::fprintf(stderr, "screen_shots: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

// The form while the PKUNZIP.EXE field is edited.
std::optional<Picture> SetupFormPicture(const std::string& sample,
                                        const config::Settings& settings) {
  std::string program;
  testing_util::ScopedTmpfs installed(kInstalledDir, 1 << 16);
  if (installed.ok()) {
    const std::string stand_in = std::string(kInstalledDir) + "/notepull";
    testing_util::WriteFileBytes(stand_in, "");
    program = paths::DosFormOf(stand_in);
  } else {
    std::fprintf(stderr, "screen_shots: %s; the form shows NOTEPULL.EXE\n",
                 installed.error().c_str());
  }
  std::optional<Picture> picture;
  const key_codes::Key kDown{0, key_codes::scan::kDown};
  const key_codes::Key kEnd{0, key_codes::scan::kEnd};
  driver::RunProgram({.args = {"/SETUP"},
                      .working_dir = sample,
                      .keys = std::vector<key_codes::Key>{kDown, kEnd},
                      .program_path = program,
                      .settings = settings,
                      .on_keys_used_up = [&picture] {
                        if (!picture) picture = ScreenNow();
                      }});
  return picture;
}

// The work screen as the batch turns to its last file but one.
std::optional<Picture> WorkScreenPicture(const std::string& sample,
                                         const config::Settings& settings) {
  std::optional<Picture> picture;
  driver::RunProgram(
      {.args = {"*.*"},
       .working_dir = sample,
       .settings = settings,
       .on_progress = [&picture](std::size_t file, std::size_t total) {
         if (!picture || file + 1 == total) picture = ScreenNow();
       }});
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screen_shots SAMPLE_DIR OUT_DIR\n");
    return 2;
  }
  const std::string sample = std::filesystem::absolute(argv[1]).string();
  const std::string out = argv[2];
  config::Settings settings = config::LoadedSettings();
  settings.pkunzip.Assign("/usr/bin/unzip");
  settings.arj.Assign("/usr/bin/arj");

  bool ok = Save(SetupFormPicture(sample, settings), out + "/setup-form.png");
  ok =
      Save(WorkScreenPicture(sample, settings), out + "/work-screen.png") && ok;
  return ok ? 0 : 1;
}
