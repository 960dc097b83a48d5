/*
 * Draws a child's console bytes as cells of the text screen, inside a window kept in the current
 * session's state. PrepareForWindow only readies and sizes the child. FinishInWindow opens the
 * window and passes each byte the child gives to PutWindowChar, whose helpers draw, move or
 * scroll. They all work on the one WindowState and bring the screen cursor along with the window
 * cursor, because the BIOS writes at the screen cursor. OpenWindow therefore has to run before the
 * first byte is put.
 */
#include "archive/window_exec.h"

#include <algorithm>
#include <string_view>

#include "platform/core/session_state.h"
#include "platform/proc/exec.h"
#include "platform/tty/bios.h"

namespace archive {

namespace {

struct ChildWindow : session_state::Part {
  WindowState window{};
};

}  // namespace

WindowState& Window() {
  return session_state::Current()
      .Get<ChildWindow>(session_state::Slot::kWindow)
      .window;
}

namespace {

constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kBs = 0x08;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kBlank = ' ';
constexpr int kTabWidth = 8;

// A window that reaches past the 80x25 screen is cut at the screen's edges;
// one that lies wholly beyond shrinks onto its last column or row.
std::uint8_t OnScreen(int coordinate, int cells) {
  // With 80 columns, a right edge given as 90 arrives here as 89 and is stored as 79.
  return static_cast<std::uint8_t>(std::min(coordinate, cells - 1));
}

void MoveScreenCursor() {
  WindowState& w = Window();
  bios::SetCursorPos(w.CursorCol, w.CursorRow);
}

// Leaves the cursor alone, since the callers differ: a wrap goes on to the left edge, a line feed
// keeps its column.
void ScrollWindow() {
  WindowState& w = Window();
  bios::ScrollUp(w.Left, w.Top, w.Right, w.Bottom, w.Attr);
}

// Draws one byte at the window cursor and advances it, wrapping and
// scrolling.
void DrawGlyph(std::uint8_t c) {
  WindowState& w = Window();
  bios::WriteCharAttr(c, w.Attr);
  // The wrap comes as soon as the last column is filled, not at the next byte, so a full line
  // followed by CR LF leaves an empty row.
  if (w.CursorCol < w.Right) {
    ++w.CursorCol;
  } else if (w.CursorRow < w.Bottom) {
    ++w.CursorRow;
    w.CursorCol = w.Left;
  } else {
    ScrollWindow();
    w.CursorCol = w.Left;
  }
  MoveScreenCursor();
}

// Erases the cell before the cursor; nothing at the left edge.
void BackSpace() {
  WindowState& w = Window();
  if (w.CursorCol == w.Left) return;
  --w.CursorCol;
  MoveScreenCursor();
  // Writing does not advance the screen cursor, so it stays on the erased cell.
  bios::WriteCharAttr(kBlank, w.Attr);
}

// Gives 1 to 8, never 0: seven columns in, 8 - 7 % 8 = 1; eight columns in, on a stop, 8.
int TabStopDistance() {
  WindowState& w = Window();
  return kTabWidth - (w.CursorCol - w.Left) % kTabWidth;
}

void LineFeed() {
  WindowState& w = Window();
  if (w.CursorRow < w.Bottom) {
    ++w.CursorRow;
    MoveScreenCursor();
  } else {
    ScrollWindow();
  }
}

}  // namespace

bool OpenWindow(std::uint8_t X1, std::uint8_t Y1, std::uint8_t X2,
                std::uint8_t Y2, std::uint8_t Attr) {
  if (X1 > X2 || Y1 > Y2 || X1 < 1 || Y1 < 1) return false;
  WindowState& w = Window();
  w.Attr = Attr;
  w.Left = OnScreen(X1 - 1, bios::kColumns);
  w.Top = OnScreen(Y1 - 1, bios::kRows);
  w.Right = OnScreen(X2 - 1, bios::kColumns);
  w.Bottom = OnScreen(Y2 - 1, bios::kRows);

  std::uint8_t col;
  std::uint8_t row;
  bios::GetCursorPos(col, row);
  // The child starts where the screen cursor stands, or at the nearest cell of the window: from
  // 0,0 a window with Left 2 and Top 9 starts at 2,9.
  row = std::max(row, w.Top);
  col = std::max(col, w.Left);
  row = std::min(row, w.Bottom);
  col = std::min(col, w.Right);
  w.CursorCol = col;
  w.CursorRow = row;
  MoveScreenCursor();
  return true;
}

std::unique_ptr<exec::StartedChild> PrepareForWindow(
    ShortString<255> Program, ShortString<255> CommandTail, std::uint8_t X1,
    std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2, dos::Error& start_error,
    const std::optional<exec::Confinement>& confinement) {
  start_error = dos::kOk;
  // OpenWindow's check, made here too so that a bad window is refused before any child is
  // prepared.
  if (X1 < 1 || Y1 < 1 || X2 < X1 || Y2 < Y1) {
    start_error = kInvalidWindow;
    return nullptr;
  }
  exec::ExecRequest request;
  request.program = Program.view();
  request.command_tail = CommandTail.view();
  // Both edges belong to the window, hence the 1: columns 3 to 77 make 75.
  request.columns = static_cast<std::uint16_t>(X2 - X1 + 1);
  request.rows = static_cast<std::uint16_t>(Y2 - Y1 + 1);
  request.confinement = confinement;
  exec::ExecResult result;
  std::unique_ptr<exec::StartedChild> child = exec::Prepare(request, result);
  start_error = result.start_error;
  return child;
}

WindowRun FinishInWindow(exec::StartedChild& child, std::uint8_t X1,
                         std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2,
                         std::uint8_t Attr) {
  if (!OpenWindow(X1, Y1, X2, Y2, Attr)) return {.start_error = kInvalidWindow};
  exec::ExecResult result = child.Finish([](std::string_view bytes) {
    for (char c : bytes) PutWindowChar(static_cast<std::uint8_t>(c));
  });
  return {.exit_status = result.exit_status,
          .break_typed = result.break_typed,
          .file_size_exceeded = result.file_size_exceeded};
}

void PutWindowChar(std::uint8_t c) {
  switch (c) {
    case kBel:
      break;
    case kBs:
      BackSpace();
      break;
    case kTab:
      // The distance is taken once, before the first blank, as each blank moves the cursor; blanks
      // past the right edge wrap like any glyph.
      for (int n = TabStopDistance(); n > 0; --n) DrawGlyph(kBlank);
      break;
    case kLf:
      LineFeed();
      break;
    case kCr:
      Window().CursorCol = Window().Left;
      MoveScreenCursor();
      break;
    default:
      DrawGlyph(c);
      break;
  }
}

}  // namespace archive
