// screen_png: turns a dump of text video memory (4000 bytes: 80x25 cells of
// a character byte and an attribute byte, row after row) into a PNG picture
// of the screen, 640x400.
//
//   screen_png [--cp437] DUMP OUT.png
//
// Without --cp437 the glyphs come from the program's character set, as the
// screen shows while it is loaded; with it, from the ordinary code page 437
// set.

#include "screen/screen_png.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tty/bios.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool program_font = true;
  if (!args.empty() && args.front() == "--cp437") {
    program_font = false;
    args.erase(args.begin());
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: screen_png [--cp437] DUMP OUT.png\n");
    return 2;
  }

  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "screen_png: cannot read %s\n", args[0].c_str());
    return 1;
  }
  const std::string dump((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  bios::VideoBuffer cells{};
  if (dump.size() != sizeof(cells)) {
    std::fprintf(stderr, "screen_png: %s has %zu bytes, not %zu\n",
                 args[0].c_str(), dump.size(), sizeof(cells));
    return 1;
  }
  std::memcpy(cells.data(), dump.data(), sizeof(cells));

  if (!screen::WriteScreenPng(cells, program_font, args[1])) {
    std::fprintf(stderr, "screen_png: cannot write %s\n", args[1].c_str());
    return 1;
  }
  return 0;
}
