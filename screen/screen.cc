#include "screen/screen.h"

#include <algorithm>
#include <cstddef>

#include "platform/core/session_state.h"
#include "platform/tty/bios.h"
#include "platform/tty/console.h"
#include "screen/font.h"

namespace screen {

namespace {

// What DetectAdapter found, for the session.
struct Adapter : session_state::Part {
  std::uint16_t video_seg = bios::kColourSegment;
};

Adapter& DetectedAdapter() {
  return session_state::Current().Get<Adapter>(session_state::Slot::kScreen);
}

constexpr int kCells = bios::kColumns * bios::kRows;
constexpr std::size_t kMaxTextLength = 80;

constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kBarAttr = 7;
constexpr std::uint8_t kBarTextAttr = 112;
constexpr std::uint8_t kShadowAttr = 8;

struct FramePieces {
  std::uint8_t top_left, top_right, bottom_left, bottom_right;
  std::uint8_t top, bottom, left, right;
};

// The program's own frame glyphs draw the outline along the outer edge of
// the border cells.
constexpr FramePieces kProgramFrame{198, 200, 201, 203, 199, 202, 204, 205};

// The cell at a memory index of a segment; nothing beyond the last cell of
// the screen is ever touched.
bios::Cell* CellAtIndex(std::uint16_t segment, int index) {
  if (index < 0 || index >= kCells) return nullptr;
  return &bios::VideoMemory(segment)[static_cast<std::size_t>(index)];
}

// 1-based column and row; a column past 80 runs on into the next row, as
// the cells follow one another in memory.
int IndexOf1(int col, int row) {
  return (row - 1) * bios::kColumns + (col - 1);
}

// 0-based cell of segment B800h, clipped to the 80x25 screen.
bios::Cell* ColourCell(int col, int row) {
  if (col < 0 || col >= bios::kColumns || row < 0 || row >= bios::kRows) {
    return nullptr;
  }
  return CellAtIndex(bios::kColourSegment, row * bios::kColumns + col);
}

void StoreChar(int col, int row, std::uint8_t ch) {
  if (bios::Cell* cell = ColourCell(col, row)) cell->ch = ch;
}

void StoreAttr(int col, int row, std::uint8_t attr) {
  if (bios::Cell* cell = ColourCell(col, row)) cell->attr = attr;
}

void FillBar(int row) {
  for (int col = 0; col < bios::kColumns; ++col) {
    if (bios::Cell* cell = ColourCell(col, row)) *cell = {kFullBlock, kBarAttr};
  }
}

}  // namespace

std::uint16_t VideoSeg() { return DetectedAdapter().video_seg; }

void DetectAdapter() {
  DetectedAdapter().video_seg =
      bios::GetVideoMode() == 7 ? bios::kMonoSegment : bios::kColourSegment;
}

void PutChar(std::uint8_t col, std::uint8_t row, std::uint8_t ch) {
  if (bios::Cell* cell = CellAtIndex(VideoSeg(), IndexOf1(col, row))) {
    cell->ch = ch;
  }
}

void PutAttr(std::uint8_t col, std::uint8_t row, std::uint8_t attr) {
  if (bios::Cell* cell = CellAtIndex(VideoSeg(), IndexOf1(col, row))) {
    cell->attr = attr;
  }
}

void WriteAt(std::uint8_t col, std::uint8_t row, std::string_view text,
             std::uint8_t attr) {
  const std::size_t n = std::min(text.size(), kMaxTextLength);
  const int start = IndexOf1(col, row);
  const std::uint16_t segment = VideoSeg();
  for (std::size_t i = 0; i < n; ++i) {
    bios::Cell* cell = CellAtIndex(segment, start + static_cast<int>(i));
    if (cell == nullptr) continue;
    cell->ch = static_cast<std::uint8_t>(text[i]);
    cell->attr = attr;
  }
}

void DrawBox(std::uint8_t left, std::uint8_t right, std::uint8_t top,
             std::uint8_t bottom, std::uint8_t attr) {
  // Fill and shadow: the shadow stores only attributes, so the characters
  // under it stay visible, dark grey on black.
  for (int x = left; x <= right; ++x) {
    StoreAttr(x + 1, bottom + 1, kShadowAttr);
    for (int y = top; y <= bottom; ++y) {
      StoreAttr(right + 1, y + 1, kShadowAttr);
      if (bios::Cell* cell = ColourCell(x, y)) *cell = {kBlank, attr};
    }
  }

  // The frame stores characters only and keeps the fill attribute.
  const FramePieces& p = kProgramFrame;
  StoreChar(left, top, p.top_left);
  StoreChar(right, top, p.top_right);
  StoreChar(left, bottom, p.bottom_left);
  StoreChar(right, bottom, p.bottom_right);
  for (int x = left + 1; x <= right - 1; ++x) {
    StoreChar(x, top, p.top);
    StoreChar(x, bottom, p.bottom);
  }
  for (int y = top + 1; y <= bottom - 1; ++y) {
    StoreChar(left, y, p.left);
    StoreChar(right, y, p.right);
  }
}

void PaintBackdrop() {
  for (int col = 0; col < bios::kColumns; ++col) {
    for (int row = 1; row <= 23; ++row) bios::CellAt(col, row) = {176, 0x1F};
    bios::CellAt(col, 0) = {219, 0x17};
    bios::CellAt(col, 24) = {219, 0x17};
  }
}

void ClearTitleBar() { FillBar(0); }

void ClearStatusBar() { FillBar(bios::kRows - 1); }

void ShowTitle(std::string_view text) { WriteAt(1, 1, text, kBarTextAttr); }

void ShowStatus(std::string_view text) {
  WriteAt(1, bios::kRows, text, kBarTextAttr);
}

void LoadScreenFont() { bios::LoadUserFont(ScreenFont.data()); }

void WaitKey() {
  if (console::ReadKey() == 0) console::ReadKey();
}

}  // namespace screen
