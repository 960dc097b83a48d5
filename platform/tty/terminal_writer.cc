// The frame writer: video memory onto an ANSI terminal by differences, and
// console text as ordinary terminal lines.

#include "platform/tty/terminal_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/tty/cp437.h"
#include "platform/tty/glyphs.h"

namespace terminal_writer {
namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kBrightForeground = 0x08;

// Everything outside the Basic Multilingual Plane is newer than many
// terminals' width tables; after such a glyph the cursor position is taken
// as unknown, so a terminal that draws it two cells wide cannot shift the
// rest of the row.
bool WidthUncertain(char32_t glyph) { return glyph >= 0x10000; }

void AppendNumber(int n, std::string& out) { out += std::to_string(n); }

// Relative moves: "" for no move, otherwise CSI n X (n omitted when 1).
void AppendMove(int n, char positive, char negative, std::string& out) {
  if (n == 0) return;
  out += kCsi;
  if (std::abs(n) != 1) AppendNumber(std::abs(n), out);
  out += n > 0 ? positive : negative;
}

// CSI row;col H to a cell of the terminal (0-based), the parameters left
// out where they are 1.
std::string TerminalMove(int col, int row) {
  std::string s(kCsi);
  if (row != 0 || col != 0) AppendNumber(row + 1, s);
  if (col != 0) {
    s += ';';
    AppendNumber(col + 1, s);
  }
  s += 'H';
  return s;
}

bool NamesColours(std::string_view term, std::string_view count) {
  return term.find(count) != std::string_view::npos;
}

// The 256-colour palette entries the PC colours are sent as.
constexpr std::array<int, 16> kPc256 = [] {
  std::array<int, 16> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = Nearest256(kPcPalette[i]);
  return t;
}();

}  // namespace

bool LinuxConsole(const char* term) {
  if (term == nullptr) return false;
  const std::string_view t(term);
  return t == "linux" || t.starts_with("linux-") || t.ends_with(".linux");
}

ColourDepth ColourDepthOf(const char* term, const char* colorterm,
                          const char* colours_setting) {
  const ColourDepth sixteen =
      LinuxConsole(term) ? ColourDepth::kConsole16 : ColourDepth::kAnsi16;
  if (colours_setting != nullptr) {
    const std::string_view setting(colours_setting);
    if (setting == "16") return sixteen;
    if (setting == "256") return ColourDepth::kPalette256;
    if (setting == "truecolor" || setting == "24bit") {
      return ColourDepth::kDirect;
    }
  }
  if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                               std::strcmp(colorterm, "24bit") == 0)) {
    return ColourDepth::kDirect;
  }
  if (term == nullptr) return sixteen;
  const std::string_view t(term);
  if (NamesColours(t, "256color")) return ColourDepth::kPalette256;
  const bool xterm = t.starts_with("xterm") && !NamesColours(t, "16color") &&
                     !NamesColours(t, "88color") && !NamesColours(t, "8color");
  return xterm ? ColourDepth::kPalette256 : sixteen;
}

Rgb ShownColour(ColourDepth depth, int pc_colour) {
  const auto c = static_cast<std::size_t>(pc_colour & 0x0F);
  switch (depth) {
    case ColourDepth::kAnsi16:
      return kXtermPalette[kAnsiForXtermPalette[c]];
    case ColourDepth::kConsole16:
      // The console's ANSI colours are the PC's, red and blue swapped back.
      return kPcPalette[c];
    case ColourDepth::kPalette256:
      return Rgb256(kPc256[c]);
    case ColourDepth::kDirect:
      break;
  }
  return kPcPalette[c];
}

std::string_view EnterSequence() {
  // Alternate screen, autowrap off (a narrow terminal clips instead of
  // wrapping), default colours, cleared.
  return "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
}

std::string_view RestoreSequence() {
  // Default colours, the user's cursor shape, visible cursor, autowrap on,
  // main screen.
  return "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";
}

void AppendOrdinaryText(std::string_view text, std::uint8_t attr,
                        bool user_font, Charset charset, bool styled,
                        std::string& out) {
  bool bold = styled && (attr & kBrightForeground) != 0;
  bool open = false;
  for (char byte : text) {
    auto c = static_cast<std::uint8_t>(byte);
    if (c == '\n') {
      if (open) out += "\x1b[0m";
      open = false;
      out += '\n';
      continue;
    }
    if (c == '\r' || c == '\b' || c == '\a') continue;
    if (bold && !open) {
      out += "\x1b[1m";
      open = true;
    }
    if (charset == Charset::kUtf8) {
      cp437::AppendUtf8(glyphs::GlyphOf(c, user_font), out);
    } else {
      out += glyphs::AsciiOf(c, user_font);
    }
  }
  if (open) out += "\x1b[0m";
}

FrameWriter::FrameWriter(Charset charset, ColourDepth depth,
                         glyphs::Repertoire repertoire)
    : charset_(charset), depth_(depth), repertoire_(repertoire) {}

void FrameWriter::SetTerminalSize(int cols, int rows) {
  terminal_cols_ = std::max(cols, 1);
  terminal_rows_ = std::max(rows, 1);
  cols_ = std::min(terminal_cols_, bios::kColumns);
  rows_ = std::min(terminal_rows_, bios::kRows);
  left_ = (terminal_cols_ - cols_) / 2;
  top_ = (terminal_rows_ - rows_) / 2;
  Invalidate();
}

void FrameWriter::Invalidate() {
  for (Shown& s : shown_) s.valid = false;
  notice_shown_ = false;
  border_shown_ = false;
  cur_col_ = cur_row_ = -1;
  fg_ = bg_ = -1;
  cursor_visible_ = Tristate::kUnknown;
  cursor_block_ = Tristate::kUnknown;
}

FrameWriter::Look FrameWriter::LookOf(std::uint8_t ch, std::uint8_t attr,
                                      bool user_font) const {
  // The blink bit is not shown: bits 4-6 are the background.
  Look look{0, attr & 0x0F, (attr >> 4) & 0x07};
  if (charset_ == Charset::kUtf8) {
    look.glyph = glyphs::GlyphOf(ch, user_font, repertoire_);
  } else if (ch == kFullBlock) {
    // A full block is a blank in its foreground colour.
    look.glyph = U' ';
    look.bg = look.fg;
  } else {
    look.glyph = static_cast<unsigned char>(glyphs::AsciiOf(ch, user_font));
  }
  return look;
}

void FrameWriter::PutGlyph(char32_t glyph, std::string& out) const {
  if (charset_ == Charset::kUtf8) {
    cp437::AppendUtf8(glyph, out);
  } else {
    out += static_cast<char>(glyph);
  }
}

void FrameWriter::AppendColour(int colour, bool background,
                               std::string& out) const {
  switch (depth_) {
    case ColourDepth::kAnsi16:
    case ColourDepth::kConsole16: {
      const auto& ansi = depth_ == ColourDepth::kAnsi16 ? kAnsiForXtermPalette
                                                        : kAnsiForPcPalette;
      const int c = ansi[static_cast<std::size_t>(colour)];
      const int base = background ? 40 : 30;
      AppendNumber(c >= 8 ? base + 60 + (c - 8) : base + c, out);
      break;
    }
    case ColourDepth::kPalette256:
      out += background ? "48;5;" : "38;5;";
      AppendNumber(kPc256[static_cast<std::size_t>(colour)], out);
      break;
    case ColourDepth::kDirect: {
      const Rgb& rgb = kPcPalette[static_cast<std::size_t>(colour)];
      out += background ? "48;2;" : "38;2;";
      AppendNumber(rgb.r, out);
      out += ';';
      AppendNumber(rgb.g, out);
      out += ';';
      AppendNumber(rgb.b, out);
      break;
    }
  }
}

void FrameWriter::SetColours(const Look& look, std::string& out) {
  // A blank shows no foreground, so its colour need not change for it.
  bool need_fg = look.fg != fg_ && look.glyph != U' ';
  bool need_bg = look.bg != bg_;
  if (!need_fg && !need_bg) return;
  out += kCsi;
  if (need_fg) {
    AppendColour(look.fg, false, out);
    fg_ = look.fg;
  }
  if (need_bg) {
    if (need_fg) out += ';';
    AppendColour(look.bg, true, out);
    bg_ = look.bg;
  }
  out += 'm';
}

bool FrameWriter::GapRewrite(int col, std::string& out) const {
  for (int c = cur_col_; c < col; ++c) {
    const Shown& s = shown_[cur_row_ * bios::kColumns + c];
    if (!s.valid) return false;
    Look look = LookOf(s.ch, s.attr, shown_font_);
    if (WidthUncertain(look.glyph) || look.bg != bg_) return false;
    if (look.glyph != U' ' && look.fg != fg_) return false;
    PutGlyph(look.glyph, out);
  }
  return true;
}

void FrameWriter::MoveTo(int col, int row, std::string& out) {
  if (col == cur_col_ && row == cur_row_) return;
  std::string best = AbsoluteMove(col, row);
  auto consider = [&best](const std::string& s) {
    if (s.size() < best.size()) best = s;
  };
  if (cur_row_ >= 0 && cur_col_ >= 0) {
    std::string s;
    AppendMove(row - cur_row_, 'B', 'A', s);
    std::string vertical = s;
    AppendMove(col - cur_col_, 'C', 'D', s);
    consider(s);
    s = "\r" + vertical;
    AppendMove(left_ + col, 'C', 'D', s);
    consider(s);
    if (row == cur_row_ && col > cur_col_ && col - cur_col_ <= 4) {
      std::string gap;
      if (GapRewrite(col, gap)) consider(gap);
    }
  }
  out += best;
  cur_col_ = col;
  cur_row_ = row;
}

void FrameWriter::RenderSmallTerminalNotice(std::string& out) {
  if (notice_shown_) return;
  std::string text = "NOTEPULL needs 80x25; this terminal is " +
                     std::to_string(terminal_cols_) + "x" +
                     std::to_string(terminal_rows_);
  if (static_cast<int>(text.size()) > terminal_cols_) {
    text.resize(static_cast<std::size_t>(terminal_cols_));
  }
  const int col = (terminal_cols_ - static_cast<int>(text.size())) / 2;
  const int row = (terminal_rows_ - 1) / 2;
  out += "\x1b[?25l\x1b[0m\x1b[2J";
  out += TerminalMove(col, row);
  out += text;
  // What the terminal shows is none of the screen's cells any more.
  for (Shown& s : shown_) s.valid = false;
  cur_col_ = cur_row_ = -1;
  fg_ = bg_ = -1;
  cursor_visible_ = Tristate::kNo;
  notice_shown_ = true;
}

std::string FrameWriter::AbsoluteMove(int col, int row) const {
  return TerminalMove(left_ + col, top_ + row);
}

void FrameWriter::RenderBorder(std::string& out) {
  if (border_shown_) return;
  border_shown_ = true;
  if (terminal_cols_ == cols_ && terminal_rows_ == rows_) return;
  // Blanks written, not an erase: an erase takes the terminal's own
  // background where it does not erase in the current colours (screen).
  SetColours({U' ', 0, 0}, out);
  auto blanks = [&out](int col, int row, int count) {
    if (count <= 0) return;
    out += TerminalMove(col, row);
    out.append(static_cast<std::size_t>(count), ' ');
  };
  for (int row = 0; row < terminal_rows_; ++row) {
    if (row < top_ || row >= top_ + rows_) {
      blanks(0, row, terminal_cols_);
    } else {
      blanks(0, row, left_);
      blanks(left_ + cols_, row, terminal_cols_ - left_ - cols_);
    }
  }
  cur_col_ = cur_row_ = -1;
}

void FrameWriter::RenderCells(const Frame& frame, std::string& out) {
  if (frame.user_font != shown_font_) {
    for (Shown& s : shown_) s.valid = false;
    shown_font_ = frame.user_font;
  }
  RenderBorder(out);
  for (int row = 0; row < rows_; ++row) {
    for (int col = 0; col < cols_; ++col) {
      const bios::Cell& cell = frame.cells[row * bios::kColumns + col];
      Shown& shown = shown_[row * bios::kColumns + col];
      if (shown.valid && shown.ch == cell.ch && shown.attr == cell.attr) {
        continue;
      }
      Look look = LookOf(cell.ch, cell.attr, frame.user_font);
      MoveTo(col, row, out);
      SetColours(look, out);
      PutGlyph(look.glyph, out);
      shown = {cell.ch, cell.attr, true};
      // In the last column the cursor stays put or waits to wrap, depending
      // on the terminal; either way its place is not known.
      if (col + 1 >= cols_ || WidthUncertain(look.glyph)) {
        cur_col_ = cur_row_ = -1;
      } else {
        cur_col_ = col + 1;
      }
    }
  }
}

void FrameWriter::RenderCursor(const Frame& frame, std::string& out) {
  // The BIOS hides the cursor with bit 5 of the start line, or with a start
  // line below the end line; a cursor off the screen is not seen either.
  bool want_visible = (frame.cursor_start & 0x20) == 0 &&
                      frame.cursor_start <= frame.cursor_end &&
                      frame.cursor_col >= 0 && frame.cursor_col < cols_ &&
                      frame.cursor_row >= 0 && frame.cursor_row < rows_;
  // Scan lines 0-15: a cursor from the upper half down is a block.
  Tristate want_block = frame.cursor_start < 8 ? Tristate::kYes : Tristate::kNo;
  if (!want_visible) {
    if (cursor_visible_ != Tristate::kNo) {
      out += "\x1b[?25l";
      cursor_visible_ = Tristate::kNo;
    }
    return;
  }
  MoveTo(frame.cursor_col, frame.cursor_row, out);
  if (cursor_block_ != want_block) {
    out += want_block == Tristate::kYes ? "\x1b[1 q" : "\x1b[3 q";
    cursor_block_ = want_block;
  }
  if (cursor_visible_ != Tristate::kYes) {
    out += "\x1b[?25h";
    cursor_visible_ = Tristate::kYes;
  }
}

void FrameWriter::Render(const Frame& frame, std::string& out) {
  if (cols_ < bios::kColumns || rows_ < bios::kRows) {
    RenderSmallTerminalNotice(out);
    return;
  }
  std::string cells;
  RenderCells(frame, cells);
  bool hide_first = !cells.empty() && cursor_visible_ != Tristate::kNo;
  if (hide_first) cursor_visible_ = Tristate::kNo;
  std::string cursor;
  RenderCursor(frame, cursor);
  if (cells.empty()) {
    out += cursor;
    return;
  }
  // A synchronised update where the terminal knows it (ignored elsewhere),
  // the cursor hidden while the cells change so it does not run across the
  // screen.
  out += "\x1b[?2026h";
  if (hide_first) out += "\x1b[?25l";
  out += cells;
  out += cursor;
  out += "\x1b[?2026l";
}

}  // namespace terminal_writer
