#pragma once
// Screen primitives: character and attribute stores straight into text video
// memory, boxes with a frame and a drop shadow, the title and status bars,
// the program's character set and a few thin video and keyboard calls.
//
// PutChar, PutAttr, WriteAt, ShowTitle and ShowStatus count columns and rows
// from 1; DrawBox, ClearTitleBar and ClearStatusBar count from 0.

#include <cstdint>
#include <string_view>

/// Segment of text video memory used by PutChar and PutAttr; set once by
/// DetectAdapter.
extern std::uint16_t VideoSeg;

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
bool InDesqview();
void LoadScreenFont();
void WaitRetrace();
void WaitKey();
