// Video memory and the BIOS video services, and the keyboard's shift flags,
// which the key buffer (keyboard.cc) changes.  What is stored here reaches
// the terminal through the presenter it installs (terminal.cc).

#include "platform/tty/bios.h"

#include <algorithm>
#include <utility>

namespace bios {
namespace {

constexpr std::uint8_t kColourText = 3;
constexpr std::uint8_t kMonoText = 7;
constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kDefaultAttr = 7;
// The underline cursor of 16-line character cells.
constexpr std::uint8_t kCursorStart = 13;
constexpr std::uint8_t kCursorEnd = 14;

struct VideoState {
  VideoBuffer colour;
  VideoBuffer mono;
  std::uint8_t mode = kColourText;
  std::uint8_t cursor_col = 0;
  std::uint8_t cursor_row = 0;
  std::uint8_t cursor_start = kCursorStart;
  std::uint8_t cursor_end = kCursorEnd;
  bool user_font = false;
};

VideoState g_video;
std::function<void()> g_mode_set_observer;
bool g_desqview = false;
host::Presenter g_presenter;
std::uint8_t g_shift_flags = 0;

void Blank(VideoBuffer& buffer) { buffer.fill({kBlank, kDefaultAttr}); }

void TakeScreen() {
  if (g_presenter.take_screen) g_presenter.take_screen();
}

void ScreenCleared() {
  if (g_presenter.screen_cleared) g_presenter.screen_cleared();
}

void MaybePresent() {
  if (g_presenter.maybe_present) g_presenter.maybe_present();
}

}  // namespace

VideoBuffer& VideoMemory(std::uint16_t segment) {
  return segment == kMonoSegment ? g_video.mono : g_video.colour;
}

void SetModeSetObserver(std::function<void()> observer) {
  g_mode_set_observer = std::move(observer);
}

void SetVideoMode(std::uint8_t mode) {
  if (g_mode_set_observer) g_mode_set_observer();
  TakeScreen();
  // Both text modes are 80x25; any other request gives colour text.
  g_video.mode = mode == kMonoText ? kMonoText : kColourText;
  Blank(VideoMemory(g_video.mode == kMonoText ? kMonoSegment : kColourSegment));
  g_video.cursor_col = 0;
  g_video.cursor_row = 0;
  g_video.cursor_start = kCursorStart;
  g_video.cursor_end = kCursorEnd;
  g_video.user_font = false;
  ScreenCleared();
  MaybePresent();
}

std::uint8_t GetVideoMode() { return g_video.mode; }

void SetCursorPos(std::uint8_t col, std::uint8_t row) {
  g_video.cursor_col = col;
  g_video.cursor_row = row;
  MaybePresent();
}

void GetCursorPos(std::uint8_t& col, std::uint8_t& row) {
  col = g_video.cursor_col;
  row = g_video.cursor_row;
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  g_video.cursor_start = start;
  g_video.cursor_end = end;
  MaybePresent();
}

void GetCursorShape(std::uint8_t& start, std::uint8_t& end) {
  start = g_video.cursor_start;
  end = g_video.cursor_end;
}

void ScrollUp(std::uint8_t left, std::uint8_t top, std::uint8_t right,
              std::uint8_t bottom, std::uint8_t attr) {
  // The BIOS clips the rectangle to the screen.
  int r = std::min<int>(right, kColumns - 1);
  int b = std::min<int>(bottom, kRows - 1);
  if (left > r || top > b) return;
  for (int row = top; row < b; ++row) {
    for (int col = left; col <= r; ++col) {
      CellAt(col, row) = CellAt(col, row + 1);
    }
  }
  for (int col = left; col <= r; ++col) CellAt(col, b) = {kBlank, attr};
  MaybePresent();
}

void WriteCharAttr(std::uint8_t ch, std::uint8_t attr) {
  if (g_video.cursor_col < kColumns && g_video.cursor_row < kRows) {
    CellAt(g_video.cursor_col, g_video.cursor_row) = {ch, attr};
  }
  MaybePresent();
}

void LoadUserFont(const std::uint8_t* glyphs) {
  (void)glyphs;  // the terminal shows the set's glyphs in Unicode forms
  g_video.user_font = true;
  MaybePresent();
}

bool UserFontLoaded() { return g_video.user_font; }

bool InVerticalRetrace() { return true; }

bool DesqviewPresent() { return g_desqview; }
void SetDesqviewPresentForTest(bool present) { g_desqview = present; }

void ReadShiftFlags(std::uint8_t& flags, std::uint8_t& ext_flags) {
  flags = g_shift_flags;
  ext_flags = 0;
}

void ResetVideo() {
  Blank(g_video.colour);
  Blank(g_video.mono);
  g_video.mode = kColourText;
  g_video.cursor_col = 0;
  g_video.cursor_row = 0;
  g_video.cursor_start = kCursorStart;
  g_video.cursor_end = kCursorEnd;
  g_video.user_font = false;
}

namespace host {

void SetPresenter(const Presenter& presenter) { g_presenter = presenter; }

std::uint8_t ShiftFlags() { return g_shift_flags; }
void SetShiftFlags(std::uint8_t flags) { g_shift_flags = flags; }

}  // namespace host
}  // namespace bios
