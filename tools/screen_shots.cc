// screen_shots SAMPLE_DIR OUT_DIR: pictures of the program's two screens for
// the README.  Runs the whole program in this process, configured with
// /usr/bin/unzip and /usr/bin/arj: once as `/SETUP` (left with Esc), once as
// a batch over SAMPLE_DIR; each picture is the screen as it stood when the
// program reset the video mode at the end.

#include <cstdio>
#include <optional>
#include <string>

#include "driver/run_program.h"
#include "platform/bios.h"
#include "screen/screen_png.h"
#include "setup/config.h"

namespace {

struct Picture {
  bios::VideoBuffer cells;
  bool program_font;
};

// Runs the program and keeps the screen before its last mode set.
std::optional<Picture> ScreenOf(const ProgramRun& run) {
  std::optional<Picture> last;
  bios::SetModeSetObserver([&] {
    last = Picture{bios::VideoMemory(), bios::UserFontLoaded()};
  });
  RunProgram(run);
  bios::SetModeSetObserver(nullptr);
  return last;
}

bool Save(const std::optional<Picture>& picture, const std::string& path) {
  if (!picture || !WriteScreenPng(picture->cells, picture->program_font, path)) {
    std::fprintf(stderr, "screen_shots: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screen_shots SAMPLE_DIR OUT_DIR\n");
    return 2;
  }
  const std::string sample = argv[1];
  const std::string out = argv[2];
  PkunzipPath().Assign("/usr/bin/unzip");
  ArjPath().Assign("/usr/bin/arj");

  bool ok = Save(ScreenOf({.args = {"/SETUP"},
                           .working_dir = sample,
                           .keys = std::vector<platform::Key>{{27, 1}}}),
                 out + "/setup-form.png");
  ok = Save(ScreenOf({.args = {"*.*"}, .working_dir = sample}),
            out + "/work-screen.png") &&
       ok;
  return ok ? 0 : 1;
}
