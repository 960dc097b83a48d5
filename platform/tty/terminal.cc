// The run's terminal: taking and giving back the screen, presenting video
// memory, and console text as ordinary lines.  The signals that must never
// leave the terminal in raw mode on the alternate screen are signals.cc's.

#include "platform/tty/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/session_state.h"
#include "platform/core/sys.h"
#include "platform/tty/bios.h"
#include "platform/tty/glyphs.h"
#include "platform/tty/signals.h"
#include "platform/tty/terminal_writer.h"

namespace terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPresentInterval = std::chrono::milliseconds(16);

struct TerminalState : session_state::Part {
  bool active = false;  // between StartTerminal and EndTerminal
  bool tty = false;     // standard output is a terminal the run uses
  terminal_writer::Charset charset = terminal_writer::Charset::kUtf8;
  bool taken = false;
  terminal_writer::FrameWriter writer;
  // Ordinary text written while the screen is taken, since the last clear.
  std::string pending;
  // Ordinary text printed straight away ends inside a line.
  bool direct_line_open = false;
  Clock::time_point last_present;
  bool input_raw = false;
};

TerminalState& State() {
  return session_state::Current().Get<TerminalState>(
      session_state::Slot::kTerminal);
}

void WriteAll(std::string_view s) {
  signals::WriteAllToStdout(s.data(), s.size());
}

void ApplyTerminalSize() {
  TerminalState& t = State();
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
      ws.ws_row > 0) {
    t.writer.SetTerminalSize(ws.ws_col, ws.ws_row);
  } else {
    t.writer.SetTerminalSize(bios::kColumns, bios::kRows);
  }
}

void RestoreInput() {
  TerminalState& t = State();
  if (!t.input_raw) return;
  signals::RestoreInputSettings();
  t.input_raw = false;
}

// A terminal that says it cannot place the cursor (TERM=dumb, as Emacs'
// shell buffers and some job runners set it) or says nothing at all gets
// no screen: the plain lines, as without a terminal.
bool ScreenCapable() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

void StartTerminal(bool use_terminal) {
  if (State().active) EndTerminal();
  bios::host::SetPresenter({.take_screen = TakeScreen,
                            .screen_cleared = ScreenCleared,
                            .maybe_present = MaybePresent});
  TerminalState& t = State();
  t = TerminalState{};
  t.active = true;
  t.tty = use_terminal && isatty(STDOUT_FILENO) == 1 && ScreenCapable();
  t.charset = glyphs::LocaleIsUtf8() ? terminal_writer::Charset::kUtf8
                                     : terminal_writer::Charset::kAscii;
  const char* term = std::getenv("TERM");
  t.writer = terminal_writer::FrameWriter(
      t.charset,
      terminal_writer::ColourDepthOf(term, std::getenv("COLORTERM"),
                                     std::getenv("NOTEPULL_COLORS")),
      terminal_writer::LinuxConsole(term) ? glyphs::Repertoire::kConsoleFonts
                                          : glyphs::Repertoire::kTerminalFonts);
  signals::TakeResized();
  signals::InstallSignalHandlers();
}

void EndTerminal() {
  TerminalState& t = State();
  if (!t.active) return;
  if (t.taken) {
    PresentScreen(false);
    signals::NoteScreenTaken(false);
    WriteAll(terminal_writer::RestoreSequence());
    t.taken = false;
  }
  RestoreInput();
  // Text printed straight away that stopped inside a line gets its line
  // end, so what follows (or the shell's prompt) starts on a line of its
  // own.
  if (t.direct_line_open) WriteAll("\n");
  WriteAll(t.pending);
  t.pending.clear();
  signals::RemoveSignalHandlers();
  t.active = false;
}

void TakeScreen() {
  TerminalState& t = State();
  if (!t.active || !t.tty || t.taken) return;
  PrepareKeyInput();
  t.taken = true;
  ApplyTerminalSize();
  signals::TakeResized();
  signals::NoteScreenTaken(true);
  WriteAll(terminal_writer::EnterSequence());
  t.last_present = Clock::time_point{};
}

bool ScreenTaken() { return State().taken; }

void PresentScreen(bool force) {
  TerminalState& t = State();
  if (!t.taken) return;
  std::string out;
  if (signals::TakeResized() || force) {
    ApplyTerminalSize();
    out += "\x1b[0m\x1b[2J";
  }
  std::uint8_t col, row, start, end;
  bios::GetCursorPos(col, row);
  bios::GetCursorShape(start, end);
  terminal_writer::Frame frame{bios::VideoMemory(bios::kColourSegment),
                               col,
                               row,
                               start,
                               end,
                               bios::UserFontLoaded()};
  t.writer.Render(frame, out);
  WriteAll(out);
  t.last_present = Clock::now();
}

void MaybePresent() {
  TerminalState& t = State();
  if (!t.taken) return;
  if (Clock::now() - t.last_present < kPresentInterval) return;
  PresentScreen(false);
}

void ConsoleOutput(std::string_view text, std::uint8_t attr) {
  TerminalState& t = State();
  if (!t.active || text.empty()) return;
  std::string out;
  terminal_writer::AppendOrdinaryText(text, attr, bios::UserFontLoaded(),
                                      t.charset, t.tty, out);
  if (t.taken) {
    t.pending += out;
    return;
  }
  // Straight to standard output: before the screen is taken, and always
  // when it is not a terminal.
  if (out.empty()) return;
  WriteAll(out);
  t.direct_line_open = out.back() != '\n';
}

void ScreenCleared() { State().pending.clear(); }

void PrepareKeyInput() {
  TerminalState& t = State();
  if (t.input_raw || !t.active || isatty(STDIN_FILENO) != 1) return;
  termios saved{};
  if (sys::Retry([&] { return tcgetattr(STDIN_FILENO, &saved); }) != 0) return;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                        INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  signals::NoteInputSettings(saved);
  if (sys::Retry([&] { return tcsetattr(STDIN_FILENO, TCSANOW, &raw); }) != 0) {
    signals::ForgetInputSettings();
    return;
  }
  t.input_raw = true;
}

bool KeyInputRaw() { return State().input_raw; }

}  // namespace terminal
