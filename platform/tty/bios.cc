// Video memory and the BIOS video services, and the keyboard's shift flags,
// which the key buffer (keyboard.cc) changes.  What is stored here reaches
// the terminal through the presenter it installs (terminal.cc).

#include "platform/tty/bios.h"

#include <algorithm>
#include <utility>

#include "platform/core/session_state.h"

namespace bios {
namespace {

constexpr std::uint8_t kColourText = 3;
constexpr std::uint8_t kMonoText = 7;
constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kDefaultAttr = 7;
// The underline cursor of 16-line character cells.
constexpr std::uint8_t kCursorStart = 13;
constexpr std::uint8_t kCursorEnd = 14;

void Blank(VideoBuffer& buffer) { buffer.fill({kBlank, kDefaultAttr}); }

// The run's video memory and BIOS data, as a PC starts: blanks in
// attribute 7, mode 3, the cursor at the top left as an underline.
struct VideoState : session_state::Part {
  VideoState() {
    Blank(colour);
    Blank(mono);
  }
  VideoBuffer colour;
  VideoBuffer mono;
  std::uint8_t mode = kColourText;
  std::uint8_t cursor_col = 0;
  std::uint8_t cursor_row = 0;
  std::uint8_t cursor_start = kCursorStart;
  std::uint8_t cursor_end = kCursorEnd;
  bool user_font = false;
  std::uint8_t shift_flags = 0;
  host::Presenter presenter;
  std::function<void()> mode_set_observer;
};

VideoState& Video() {
  return session_state::Current().Get<VideoState>(session_state::Slot::kVideo);
}

void TakeScreen() {
  if (Video().presenter.take_screen) Video().presenter.take_screen();
}

void ScreenCleared() {
  if (Video().presenter.screen_cleared) Video().presenter.screen_cleared();
}

void MaybePresent() {
  if (Video().presenter.maybe_present) Video().presenter.maybe_present();
}

}  // namespace

VideoBuffer& VideoMemory(std::uint16_t segment) {
  return segment == kMonoSegment ? Video().mono : Video().colour;
}

void SetModeSetObserver(std::function<void()> observer) {
  Video().mode_set_observer = std::move(observer);
}

void SetVideoMode(std::uint8_t mode) {
  if (Video().mode_set_observer) Video().mode_set_observer();
  TakeScreen();
  VideoState& v = Video();
  // Both text modes are 80x25; any other request gives colour text.
  v.mode = mode == kMonoText ? kMonoText : kColourText;
  Blank(v.mode == kMonoText ? v.mono : v.colour);
  v.cursor_col = 0;
  v.cursor_row = 0;
  v.cursor_start = kCursorStart;
  v.cursor_end = kCursorEnd;
  v.user_font = false;
  ScreenCleared();
  MaybePresent();
}

std::uint8_t GetVideoMode() { return Video().mode; }

void SetCursorPos(std::uint8_t col, std::uint8_t row) {
  Video().cursor_col = col;
  Video().cursor_row = row;
  MaybePresent();
}

void GetCursorPos(std::uint8_t& col, std::uint8_t& row) {
  col = Video().cursor_col;
  row = Video().cursor_row;
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  Video().cursor_start = start;
  Video().cursor_end = end;
  MaybePresent();
}

void GetCursorShape(std::uint8_t& start, std::uint8_t& end) {
  start = Video().cursor_start;
  end = Video().cursor_end;
}

void ScrollUp(std::uint8_t left, std::uint8_t top, std::uint8_t right,
              std::uint8_t bottom, std::uint8_t attr) {
  // The BIOS clips the rectangle to the screen.
  int r = std::min<int>(right, kColumns - 1);
  int b = std::min<int>(bottom, kRows - 1);
  if (left > r || top > b) return;
  // The window's rows are moved whole: a scroll comes with every line an
  // archiver prints.
  VideoBuffer& cells = VideoMemory();
  const auto at = [&](int row) { return cells.begin() + row * kColumns; };
  for (int row = top; row < b; ++row) {
    std::copy(at(row + 1) + left, at(row + 1) + r + 1, at(row) + left);
  }
  std::fill(at(b) + left, at(b) + r + 1, Cell{kBlank, attr});
  MaybePresent();
}

void WriteCharAttr(std::uint8_t ch, std::uint8_t attr) {
  const VideoState& v = Video();
  if (v.cursor_col < kColumns && v.cursor_row < kRows) {
    CellAt(v.cursor_col, v.cursor_row) = {ch, attr};
  }
  MaybePresent();
}

void LoadUserFont(const std::uint8_t* glyphs) {
  (void)glyphs;  // the terminal shows the set's glyphs in Unicode forms
  Video().user_font = true;
  MaybePresent();
}

bool UserFontLoaded() { return Video().user_font; }

void ReadShiftFlags(std::uint8_t& flags, std::uint8_t& ext_flags) {
  flags = Video().shift_flags;
  ext_flags = 0;
}

namespace host {

void SetPresenter(const Presenter& presenter) { Video().presenter = presenter; }

std::uint8_t ShiftFlags() { return Video().shift_flags; }
void SetShiftFlags(std::uint8_t flags) { Video().shift_flags = flags; }

}  // namespace host
}  // namespace bios
