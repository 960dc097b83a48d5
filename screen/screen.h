#pragma once
// Screen primitives: stores straight into text video memory, boxes, the
// bars, the program's character set.  PutChar, PutAttr, WriteAt, ShowTitle
// and ShowStatus count from 1; DrawBox and the Clear...Bar calls from 0.

#include <cstdint>
#include <string_view>

namespace screen {

/// The segment PutChar, PutAttr and WriteAt store into: B000h when
/// DetectAdapter found mode 7, else B800h.
std::uint16_t VideoSeg();
void DetectAdapter();
void PutChar(std::uint8_t col, std::uint8_t row, std::uint8_t ch);
void PutAttr(std::uint8_t col, std::uint8_t row, std::uint8_t attr);
/// Writes up to 80 characters of `text` from (col, row) with one attribute.
void WriteAt(std::uint8_t col, std::uint8_t row, std::string_view text,
             std::uint8_t attr);
/// A filled box with frame and drop shadow; note the order: both columns,
/// then both rows.
void DrawBox(std::uint8_t left, std::uint8_t right, std::uint8_t top,
             std::uint8_t bottom, std::uint8_t attr);
/// The backdrop of the work screen and the setup form: rows 1-23 shaded
/// (176, white on blue), rows 0 and 24 solid bars (219, grey on blue).
void PaintBackdrop();
void ClearTitleBar();
void ClearStatusBar();
void ShowTitle(std::string_view text);
void ShowStatus(std::string_view text);
/// The driver's start-up question; there is no DESQview on Linux.
constexpr bool InDesqview() { return false; }
void LoadScreenFont();
void WaitKey();

}  // namespace screen
