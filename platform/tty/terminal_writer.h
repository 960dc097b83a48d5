#pragma once
// The pure half of the terminal presentation: the bytes that make a
// terminal show a frame of text video memory, by differences against a
// shadow of what it shows (one buffered write a frame, colours only where
// they change, the shortest cursor moves), and console text as ordinary
// terminal lines.  Nothing here writes to the terminal; terminal.cc does.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tty/bios.h"
#include "platform/tty/glyphs.h"

namespace terminal_writer {

enum class Charset { kUtf8, kAscii };

/// How the 16 PC colours are sent: as the terminal's 16 ANSI colours (SGR
/// 30-37, 90-97, 40-47, 100-107) for a palette like xterm's or for the
/// Linux console's, which is the PC's own; as the nearest entries of the
/// xterm 256-colour palette (SGR 38;5;n, 48;5;n); or as the PC's own
/// colours (SGR 38;2;r;g;b, 48;2;r;g;b).
enum class ColourDepth { kAnsi16, kConsole16, kPalette256, kDirect };

/// The depth the environment announces: NOTEPULL_COLORS ("16", "256",
/// "truecolor"/"24bit") first; then COLORTERM truecolor/24bit; then a TERM
/// naming 256 colours, or any xterm* but xterm-16color and xterm-88color
/// (xterms had 256 long before TERM said so), the palette; else (or null)
/// the 16 ANSI colours, the Linux console's for its TERM.
ColourDepth ColourDepthOf(const char* term, const char* colorterm,
                          const char* colours_setting);

/// True for the Linux console's TERM ("linux", "linux-16color", and
/// "screen.linux" for screen on it), whose palette is the PC's and whose
/// fonts are the console's.
bool LinuxConsole(const char* term);

struct Rgb {
  std::uint8_t r, g, b;
};

/// The PC's text colours by BIOS number: the CGA/VGA palette, in which
/// colour 6 is brown (its green halved), not dark yellow.
// clang-format off
inline constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA}, {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA}, {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};
// clang-format on

/// The ANSI colour (0-15) each PC colour is sent as on 16 colours, red and
/// blue swapped.  xterm's ANSI white is E5E5E5, all but bright white, so
/// there the PC's light grey goes as bright black (7F7F7F) and the text on
/// it stays readable; the Linux console's palette is the PC's.
// clang-format off
inline constexpr std::array<std::uint8_t, 16> kAnsiForXtermPalette = {
    0, 4, 2, 6, 1, 5, 3, 8, 8, 12, 10, 14, 9, 13, 11, 15};
inline constexpr std::array<std::uint8_t, 16> kAnsiForPcPalette = {
    0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

/// xterm's default 16 colours by ANSI number.
inline constexpr std::array<Rgb, 16> kXtermPalette = {{
    {0x00, 0x00, 0x00}, {0xCD, 0x00, 0x00}, {0x00, 0xCD, 0x00},
    {0xCD, 0xCD, 0x00}, {0x00, 0x00, 0xEE}, {0xCD, 0x00, 0xCD},
    {0x00, 0xCD, 0xCD}, {0xE5, 0xE5, 0xE5}, {0x7F, 0x7F, 0x7F},
    {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x5C, 0x5C, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};
// clang-format on

/// The entry of the xterm 256-colour palette nearest to `c` (least squared
/// distance in RGB) among the 6x6x6 cube (16-231, levels 0, 95, 135, 175,
/// 215, 255) and the grey ramp (232-255, 8 to 238 by 10).  Entries 0-15 are
/// the terminal's own 16 colours and are never chosen.
constexpr int Nearest256(Rgb c) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto square = [](int d) { return d * d; };
  auto nearest_level = [&](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (square(kLevels[i] - v) < square(kLevels[best] - v)) best = i;
    }
    return best;
  };
  const int r = nearest_level(c.r), g = nearest_level(c.g),
            b = nearest_level(c.b);
  int best = 16 + 36 * r + 6 * g + b;
  int best_distance = square(kLevels[r] - c.r) + square(kLevels[g] - c.g) +
                      square(kLevels[b] - c.b);
  for (int i = 0; i < 24; ++i) {
    const int grey = 8 + 10 * i;
    const int distance =
        square(grey - c.r) + square(grey - c.g) + square(grey - c.b);
    if (distance < best_distance) {
      best = 232 + i;
      best_distance = distance;
    }
  }
  return best;
}

/// The colour of an xterm 256-colour palette entry from the cube or the
/// grey ramp (16-255).
constexpr Rgb Rgb256(int index) {
  constexpr std::uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  const int i = index - 16;
  return {kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]};
}

/// The colour a terminal shows for a PC colour sent at `depth`: in xterm's
/// default palette for kAnsi16, in the PC's for kConsole16.
Rgb ShownColour(ColourDepth depth, int pc_colour);

/// One frame of the screen: the cells, the BIOS cursor and whether the
/// program's character set is loaded.
struct Frame {
  const bios::VideoBuffer& cells;
  int cursor_col;
  int cursor_row;
  std::uint8_t cursor_start;
  std::uint8_t cursor_end;
  bool user_font;
};

/// The BIOS colour number (bit 0 blue, 1 green, 2 red, 3 bright) as an ANSI
/// colour number (bit 0 red, 1 green, 2 blue, 3 bright): red and blue swap.
constexpr int AnsiColour(int bios_colour) {
  return (bios_colour & 0b1010) | ((bios_colour & 1) << 2) |
         ((bios_colour >> 2) & 1);
}

/// Writes frames onto a terminal by differences against a shadow of what
/// the terminal shows.
class FrameWriter {
 public:
  FrameWriter() = default;
  explicit FrameWriter(
      Charset charset, ColourDepth depth = ColourDepth::kAnsi16,
      glyphs::Repertoire repertoire = glyphs::Repertoire::kTerminalFonts);

  /// A terminal of 80x25 or more shows the screen in its middle, the rest
  /// in the PC's black, as a monitor's border; a smaller one shows one
  /// centred line saying so, in place of a cut screen, until it grows.
  /// Forgets what the terminal shows.
  void SetTerminalSize(int cols, int rows);
  /// Forgets what the terminal shows: the next frame draws every cell.
  void Invalidate();
  /// Appends the bytes that make the terminal show `frame`; nothing when it
  /// shows it already.
  void Render(const Frame& frame, std::string& out);

 private:
  struct Shown {
    std::uint8_t ch = 0;
    std::uint8_t attr = 0;
    bool valid = false;
  };
  // What a cell puts on the terminal: a glyph in two colours (0-15).
  struct Look {
    char32_t glyph;
    int fg;
    int bg;
  };
  enum class Tristate { kUnknown, kNo, kYes };

  Look LookOf(std::uint8_t ch, std::uint8_t attr, bool user_font) const;
  void MoveTo(int col, int row, std::string& out);
  void SetColours(const Look& look, std::string& out);
  // The SGR parameters of a colour (0-15): foreground or background.
  void AppendColour(int colour, bool background, std::string& out) const;
  void PutGlyph(char32_t glyph, std::string& out) const;
  // The notice of a terminal too small for the screen, once.
  void RenderSmallTerminalNotice(std::string& out);
  // The border around the screen on a larger terminal, once.
  void RenderBorder(std::string& out);
  // The cells that differ from the shadow, drawn; the shadow updated.
  void RenderCells(const Frame& frame, std::string& out);
  // The cursor's place, shape and visibility, where they changed.
  void RenderCursor(const Frame& frame, std::string& out);
  // An absolute move to a cell of the screen.
  std::string AbsoluteMove(int col, int row) const;
  // Appends the bytes that redraw the shown cells from the cursor up to
  // `col` of its row; false when that would need a colour change.
  bool GapRewrite(int col, std::string& out) const;

  Charset charset_ = Charset::kUtf8;
  ColourDepth depth_ = ColourDepth::kAnsi16;
  glyphs::Repertoire repertoire_ = glyphs::Repertoire::kTerminalFonts;
  int cols_ = bios::kColumns;
  int rows_ = bios::kRows;
  // The terminal's own size; below 80x25 it shows the notice.
  int terminal_cols_ = bios::kColumns;
  int terminal_rows_ = bios::kRows;
  // Where the screen's top left cell is on the terminal.
  int left_ = 0;
  int top_ = 0;
  bool notice_shown_ = false;
  bool border_shown_ = false;
  Shown shown_[bios::kColumns * bios::kRows];
  bool shown_font_ = false;
  int cur_col_ = -1;  // the terminal's cursor; -1: not known
  int cur_row_ = -1;
  int fg_ = -1;  // the terminal's current colours; -1: not known
  int bg_ = -1;
  Tristate cursor_visible_ = Tristate::kUnknown;
  Tristate cursor_block_ = Tristate::kUnknown;
};

/// Takes the terminal: alternate screen, no autowrap, default colours,
/// cleared.
std::string_view EnterSequence();
/// Gives it back: default colours, the terminal's own cursor shape, visible
/// cursor, autowrap, main screen.
std::string_view RestoreSequence();

/// Console text (CR LF line ends) as ordinary terminal text: LF ends a line,
/// CR, BS and BEL show nothing, every other code its glyph.  `styled` shows
/// a bright foreground (attribute 15) in bold; attribute 7 is the
/// terminal's default look.
void AppendOrdinaryText(std::string_view text, std::uint8_t attr,
                        bool user_font, Charset charset, bool styled,
                        std::string& out);

}  // namespace terminal_writer
