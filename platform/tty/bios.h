#pragma once
// The PC's video memory and the BIOS video and keyboard services the
// program uses.  Video memory is two 80x25 cell buffers, B800h (colour,
// what the terminal shows) and B000h (monochrome).  A session starts with
// blanks in attribute 7, mode 3, the cursor at the top left as an
// underline (scan lines 13-14) and the built-in character set.

#include <array>
#include <cstdint>
#include <functional>

namespace bios {

struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;
};
static_assert(sizeof(Cell) == 2);

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr std::uint16_t kColourSegment = 0xB800;
inline constexpr std::uint16_t kMonoSegment = 0xB000;

using VideoBuffer = std::array<Cell, kColumns * kRows>;

/// The buffer of a video segment (B000h or B800h; any other value gives
/// B800h).  Stores show on the terminal at its next refresh.
VideoBuffer& VideoMemory(std::uint16_t segment = kColourSegment);
inline Cell& CellAt(int col, int row, std::uint16_t segment = kColourSegment) {
  return VideoMemory(segment)[row * kColumns + col];
}

/// INT 10h 00h.  Mode 3: 80x25 colour text; clears the screen (blanks in
/// attribute 7), homes the cursor and drops a loaded character set.
void SetVideoMode(std::uint8_t mode);
/// Calls `observer` at the start of every mode set of this session, while
/// the screen still shows what the program drew; empty to stop.
void SetModeSetObserver(std::function<void()> observer);
/// INT 10h 0Fh.
std::uint8_t GetVideoMode();

/// INT 10h 02h and 03h, page 0; 0-based.
void SetCursorPos(std::uint8_t col, std::uint8_t row);
void GetCursorPos(std::uint8_t& col, std::uint8_t& row);
/// INT 10h 01h: start and end scan lines.
void SetCursorShape(std::uint8_t start, std::uint8_t end);
void GetCursorShape(std::uint8_t& start, std::uint8_t& end);

/// INT 10h 06h, one line: moves the rows of the rectangle up by one and
/// fills its bottom row with blanks in `attr`.  0-based, inclusive.
void ScrollUp(std::uint8_t left, std::uint8_t top, std::uint8_t right,
              std::uint8_t bottom, std::uint8_t attr);
/// INT 10h 09h, page 0, count 1: writes at the cursor without moving it.
void WriteCharAttr(std::uint8_t ch, std::uint8_t attr);

/// INT 10h 1100h: loads a 256 x 16-byte character set into block 0.  The
/// terminal then shows the program's own glyphs in their nearest Unicode
/// forms.
void LoadUserFont(const std::uint8_t* glyphs);
/// True from LoadUserFont until the next mode set.
bool UserFontLoaded();

/// INT 16h 12h: AL (bit 7 the Insert toggle) and AH.
void ReadShiftFlags(std::uint8_t& flags, std::uint8_t& ext_flags);
inline constexpr std::uint8_t kInsertToggle = 0x80;

}  // namespace bios

// What the rest of platform/ keeps in the BIOS: the terminal that shows
// video memory, and the keyboard's shift flags.
namespace bios::host {

/// What the video services tell the terminal that shows video memory
/// (terminal.h), which installs it when a run starts; unset, a change is
/// only stored.
struct Presenter {
  /// A mode set takes the screen first ...
  void (*take_screen)() = nullptr;
  /// ... and has cleared it.
  void (*screen_cleared)() = nullptr;
  /// Video memory, the cursor or the character set changed: the terminal
  /// shows it at its next refresh.
  void (*maybe_present)() = nullptr;
};
void SetPresenter(const Presenter& presenter);

/// The shift flags INT 16h reports, as the BIOS keeps them for its
/// keyboard handler: the key buffer (keyboard.h) flips kInsertToggle for
/// each Insert key it reads and clears them when a run starts.
std::uint8_t ShiftFlags();
void SetShiftFlags(std::uint8_t flags);

}  // namespace bios::host
