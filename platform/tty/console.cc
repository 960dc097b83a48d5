// The console layer over video memory B800h and the BIOS cursor.

#include "platform/tty/console.h"

#include <optional>

#include "platform/core/dos_text.h"
#include "platform/core/runtime.h"
#include "platform/core/session_state.h"
#include "platform/tty/bios.h"
#include "platform/tty/ctrl_break.h"
#include "platform/tty/keyboard.h"
#include "platform/tty/terminal.h"

namespace console {
namespace {

constexpr std::uint8_t kDefaultAttr = 7;
constexpr std::uint8_t kBlank = 32;
constexpr int kLastCol = bios::kColumns - 1;
constexpr int kLastRow = bios::kRows - 1;
constexpr std::uint16_t kBreakExitCode = 255;
// How long KeyPressed waits for a key that is not there yet, so a polling
// loop does not spin; ReadKey waits in steps of this.
constexpr int kKeyPressedWaitMs = 8;
constexpr int kReadKeyWaitMs = 100;

struct ConsoleState : session_state::Part {
  std::uint8_t text_attr = kDefaultAttr;
  std::optional<std::uint8_t> pending_scan;
  std::vector<std::string> transcript;
  bool line_open = false;  // the transcript's last line goes on
};

ConsoleState& State() {
  return session_state::Current().Get<ConsoleState>(
      session_state::Slot::kConsole);
}

void NewLine() {
  std::uint8_t col, row;
  bios::GetCursorPos(col, row);
  if (row >= kLastRow) {
    bios::ScrollUp(0, 0, kLastCol, kLastRow, State().text_attr);
    row = kLastRow;
  } else {
    ++row;
  }
  bios::SetCursorPos(col, row);
}

void NoteInTranscript(std::uint8_t c) {
  ConsoleState& console = State();
  std::vector<std::string>& t = console.transcript;
  if (!console.line_open) {
    t.emplace_back();
    console.line_open = true;
  }
  if (c == '\n') {
    console.line_open = false;
  } else if (c != '\r') {
    t.back() += static_cast<char>(c);
  }
}

// Writes at the cursor without looking for Ctrl-Break.
void Put(std::string_view text) {
  for (char byte : text) {
    auto c = static_cast<std::uint8_t>(byte);
    NoteInTranscript(c);
    std::uint8_t col, row;
    bios::GetCursorPos(col, row);
    if (col > kLastCol) col = kLastCol;
    if (row > kLastRow) row = kLastRow;
    switch (c) {
      case '\a':
        break;
      case '\b':
        if (col > 0) {
          bios::SetCursorPos(static_cast<std::uint8_t>(col - 1), row);
        }
        break;
      case '\n':
        bios::SetCursorPos(col, row);
        NewLine();
        break;
      case '\r':
        bios::SetCursorPos(0, row);
        break;
      default:
        bios::CellAt(col, row) = {c, State().text_attr};
        if (col < kLastCol) {
          bios::SetCursorPos(static_cast<std::uint8_t>(col + 1), row);
        } else {
          bios::SetCursorPos(0, row);
          NewLine();
        }
    }
  }
  terminal::ConsoleOutput(text, State().text_attr);
  terminal::MaybePresent();
}

[[noreturn]] void DoBreak() {
  ctrl_break::ClearBreak();
  Put("^C\r\n");
  runtime::Halt(kBreakExitCode);
}

}  // namespace

// Every console operation starts here.  A program that waits a while
// without console output (for another batch's lock) calls it in its loop:
// the text it wrote last reaches the terminal then, not only with the
// next write.
void CheckBreak() {
  if (ctrl_break::BreakHandlingEnabled()) keyboard::PumpKeyboard();
  if (ctrl_break::BreakPending()) DoBreak();
  terminal::MaybePresent();
}

std::uint8_t& TextAttr() { return State().text_attr; }

void TextColor(std::uint8_t c) {
  State().text_attr = static_cast<std::uint8_t>((State().text_attr & 0x70) | c);
}

void TextBackground(std::uint8_t b) {
  State().text_attr =
      static_cast<std::uint8_t>((State().text_attr & 0x8F) | ((b & 7) << 4));
}

void ClrScr() {
  CheckBreak();
  terminal::TakeScreen();
  bios::VideoMemory().fill({kBlank, State().text_attr});
  bios::SetCursorPos(0, 0);
  terminal::ScreenCleared();
  terminal::MaybePresent();
}

void GotoXY(std::uint8_t col, std::uint8_t row) {
  CheckBreak();
  // Outside the screen the call is ignored.
  if (col < 1 || col > bios::kColumns || row < 1 || row > bios::kRows) return;
  bios::SetCursorPos(static_cast<std::uint8_t>(col - 1),
                     static_cast<std::uint8_t>(row - 1));
}

std::uint8_t WhereX() {
  CheckBreak();
  std::uint8_t col, row;
  bios::GetCursorPos(col, row);
  return static_cast<std::uint8_t>(col + 1);
}

std::uint8_t WhereY() {
  CheckBreak();
  std::uint8_t col, row;
  bios::GetCursorPos(col, row);
  return static_cast<std::uint8_t>(row + 1);
}

void Write(std::string_view text) {
  CheckBreak();
  Put(text);
}

void WriteLn(std::string_view text) {
  CheckBreak();
  std::string line(text);
  line += dos_text::kLineEnd;
  Put(line);
}

bool KeyPressed() {
  CheckBreak();
  if (State().pending_scan) return true;
  terminal::PresentScreen(false);
  if (keyboard::PollKeyboard(kKeyPressedWaitMs)) return true;
  if (keyboard::KeyboardInputEnded()) ctrl_break::SignalInputEnded();
  CheckBreak();
  return false;
}

std::uint8_t ReadKey() {
  CheckBreak();
  if (State().pending_scan) {
    std::uint8_t scan = *State().pending_scan;
    State().pending_scan.reset();
    return scan;
  }
  for (;;) {
    terminal::PresentScreen(false);
    if (keyboard::PollKeyboard(kReadKeyWaitMs)) break;
    if (keyboard::KeyboardInputEnded()) ctrl_break::SignalInputEnded();
    CheckBreak();
  }
  key_codes::Key key = keyboard::TakeKey();
  if (key.ch == 0) State().pending_scan = key.scan;
  return key.ch;
}

const std::vector<std::string>& Transcript() { return State().transcript; }

void SetBreakHandling(bool enabled) { ctrl_break::SetBreakHandling(enabled); }

void SignalBreak() { ctrl_break::SignalBreak(); }

}  // namespace console
