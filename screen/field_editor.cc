#include "screen/field_editor.h"

#include <algorithm>
#include <cstddef>

#include "platform/tty/bios.h"
#include "platform/tty/console.h"
#include "platform/tty/key_codes.h"
#include "screen/screen.h"

namespace screen {

namespace {

/// The working record of one EditField call, shared by its editing steps.
struct FieldState {
  std::uint8_t col;      // screen column of the first cell, 1-based
  std::uint8_t row;      // screen row, 1-based
  std::uint8_t max_len;  // longest text the field accepts
  std::uint8_t width;    // visible cells
  std::uint8_t attr;     // attribute of every cell of the field
  std::uint8_t mode;     // input mode, 1 to 6
  std::uint8_t& pos;     // cursor index in the text, 0-based while editing
  std::string& text;     // the caller's text, edited in place
  KeySet terminators;    // copy of the terminating keys
  std::uint8_t result;   // code of the key that ended editing
  std::uint8_t win_pos;  // cursor offset in the visible window
  bool done;             // editing has ended
  std::uint8_t key;      // last key code read; for an extended key its second
  bool overwrite;        // typing replaces the character under the cursor
};

constexpr std::size_t kTextCapacity = 255;
constexpr std::uint8_t kMaxWidth = 80;

using key_codes::kBackspace;
using key_codes::kEnter;
using key_codes::kEsc;
using key_codes::kTab;
using key_codes::scan::kDel;
using key_codes::scan::kEnd;
using key_codes::scan::kHome;
using key_codes::scan::kLeft;
using key_codes::scan::kRight;

// Cursor shapes, as start and end scan lines: an underline while inserting,
// a nearly full block while overwriting.
constexpr std::uint8_t kUnderlineStart = 13;
constexpr std::uint8_t kBlockStart = 1;
constexpr std::uint8_t kCursorEnd = 14;

constexpr std::uint8_t Inc(std::uint8_t v) {
  return static_cast<std::uint8_t>(v + 1);
}
constexpr std::uint8_t Dec(std::uint8_t v) {
  return static_cast<std::uint8_t>(v - 1);
}
std::uint8_t Byte(std::size_t v) { return static_cast<std::uint8_t>(v); }

std::size_t Length(const FieldState& f) { return f.text.size(); }

void MoveCursor(const FieldState& f) {
  console::GotoXY(static_cast<std::uint8_t>(f.col + f.win_pos), f.row);
}

// Writes blanks over the field's cells after the first `length`.
void BlankAfter(const FieldState& f, std::size_t length) {
  if (length < f.width) {
    WriteAt(static_cast<std::uint8_t>(f.col + length), f.row,
            StringOf(static_cast<std::int16_t>(f.width - length), ' '), f.attr);
  }
}

void FieldRedraw(FieldState& f) {
  const std::size_t start = f.pos - f.win_pos;
  std::string shown;
  if (start < Length(f)) shown = f.text.substr(start, f.width);
  WriteAt(f.col, f.row, shown, f.attr);
  if (shown.size() < f.width) {
    WriteAt(static_cast<std::uint8_t>(f.col + shown.size()), f.row, " ",
            f.attr);
  }
  MoveCursor(f);
}

void FieldDeleteAtCursor(FieldState& f) {
  if (f.pos < Length(f)) f.text.erase(f.pos, 1);
}

void FieldDelete(FieldState& f) {
  FieldDeleteAtCursor(f);
  FieldRedraw(f);
}

void FieldBackspace(FieldState& f) {
  if (f.pos == 0) return;
  f.pos = Dec(f.pos);
  if (f.win_pos > 0) f.win_pos = Dec(f.win_pos);
  FieldDeleteAtCursor(f);
  FieldRedraw(f);
}

void FieldHome(FieldState& f) {
  f.pos = 0;
  f.win_pos = 0;
  FieldRedraw(f);
}

void FieldEnd(FieldState& f) {
  if (Length(f) < f.width) {
    f.pos = Byte(Length(f));
    f.win_pos = f.pos;
    FieldRedraw(f);
    return;
  }
  // The blank lets the window show the cell just after the text; it goes
  // again once drawn.
  if (Length(f) < f.max_len) f.text.push_back(' ');
  f.pos = Byte(Length(f) - 1);
  f.win_pos = Dec(f.width);
  FieldRedraw(f);
  TrimRight(f.text);
}

void FieldLeft(FieldState& f) {
  if (f.pos == 0) return;
  f.pos = Dec(f.pos);
  if (f.win_pos > 0) {
    f.win_pos = Dec(f.win_pos);
    MoveCursor(f);
  } else {
    FieldRedraw(f);  // the window scrolls
  }
}

void FieldRight(FieldState& f) {
  if (f.pos >= f.max_len - 1) return;
  f.pos = Inc(f.pos);
  if (f.win_pos < f.width - 1) {
    f.win_pos = Inc(f.win_pos);
    MoveCursor(f);
  } else {
    FieldRedraw(f);  // the window scrolls
  }
}

// Inserts the key at the cursor; a cursor beyond the end of the text first
// gets blanks up to it.
void FieldPutKey(FieldState& f) {
  if (f.pos >= Length(f)) f.text.append(f.pos - Length(f), ' ');
  f.text.insert(f.text.begin() + f.pos, static_cast<char>(f.key));
}

void PutCharacter(FieldState& f) {
  if (f.overwrite) FieldDeleteAtCursor(f);
  FieldPutKey(f);
}

void FieldTypeChar(FieldState& f) {
  if (Length(f) < f.max_len) {
    PutCharacter(f);
    if (f.pos < f.max_len - 1) {
      f.pos = Inc(f.pos);
      if (f.win_pos < f.width - 1) f.win_pos = Inc(f.win_pos);
    }
    FieldRedraw(f);
  } else if (f.overwrite) {
    FieldDeleteAtCursor(f);
    FieldPutKey(f);
    if (f.win_pos < f.width - 1) {
      f.pos = Inc(f.pos);
      f.win_pos = Inc(f.win_pos);
    }
    FieldRedraw(f);
  }
  // A full text in insert mode drops the character.
}

// Read before every key: the Insert toggle chooses the mode and the cursor.
void ReadInsertToggle(FieldState& f) {
  std::uint8_t flags = 0;
  std::uint8_t ext_flags = 0;
  bios::ReadShiftFlags(flags, ext_flags);
  f.overwrite = (flags & bios::kInsertToggle) == 0;
  bios::SetCursorShape(f.overwrite ? kBlockStart : kUnderlineStart, kCursorEnd);
}

void HandleKey(FieldState& f) {
  f.key = console::ReadKey();
  if (f.key == 0) {
    f.key = console::ReadKey();
    switch (f.key) {
      case kHome:
        FieldHome(f);
        break;
      case kLeft:
        FieldLeft(f);
        break;
      case kRight:
        FieldRight(f);
        break;
      case kEnd:
        FieldEnd(f);
        break;
      case kDel:
        FieldDelete(f);
        break;
      default:
        break;
    }
    if (f.terminators.Has(f.key)) {
      f.result = f.key;
      f.done = true;
    }
  } else if (f.key == kBackspace) {
    FieldBackspace(f);
  } else if (f.key >= 32 && ModeAccepts(f.mode, f.key)) {
    FieldTypeChar(f);
  }
  if ((f.key == kTab || f.key == kEnter || f.key == kEsc) &&
      f.terminators.Has(f.key)) {
    f.result = f.key;
    f.done = true;
  }
}

}  // namespace

bool ModeAccepts(std::uint8_t mode, std::uint8_t key) {
  if (key < 32) return false;
  const auto in = [key](int first, int last) {
    return key >= first && key <= last;
  };
  switch (mode) {
    case InputLetters:
      return key == 32 || in(65, 90) || in(97, 122) || key == 134 ||
             key == 143 || key == 145 || key == 146 || key == 155 || key == 157;
    case InputPathChars:
      return PathCharSet.Has(key);
    default:  // InputAny and every value outside 1 to 6
      return true;
  }
}

std::uint8_t EditField(std::uint8_t col, std::uint8_t row, std::uint8_t max_len,
                       std::uint8_t width, std::uint8_t attr, std::uint8_t mode,
                       std::uint8_t& pos, std::string& text,
                       KeySet terminators) {
  // Calls outside the field's contract are brought inside it: at least one
  // character, a window of 1 to 80 cells no wider than the text may grow,
  // and a start position within the text's room.
  max_len = std::max<std::uint8_t>(max_len, 1);
  width = std::clamp<std::uint8_t>(width, 1, std::min(max_len, kMaxWidth));
  pos = std::clamp<std::uint8_t>(pos, 1, max_len);
  if (text.size() > kTextCapacity) text.resize(kTextCapacity);

  FieldState f{col,  row,         max_len, width, attr,  mode, pos,
               text, terminators, 0,       0,     false, 0,    false};
  f.pos = Dec(f.pos);
  f.win_pos = f.pos < f.width - 1 ? f.pos : Dec(f.width);
  if (f.mode < InputLetters || f.mode > InputPathChars) f.mode = InputAny;

  TrimRight(f.text);
  BlankAfter(f, Length(f));
  FieldRedraw(f);

  while (!f.done) {
    ReadInsertToggle(f);
    if (!console::KeyPressed()) continue;
    HandleKey(f);
  }

  // The field shows the start of the text again.
  WriteAt(f.col, f.row, f.text.substr(0, f.width), f.attr);
  BlankAfter(f, Length(f));
  TrimRight(f.text);
  f.pos = Inc(f.pos);
  bios::SetCursorShape(kUnderlineStart, kCursorEnd);
  return f.result;
}

std::string StringOf(std::int16_t count, char ch) {
  if (count <= 0) return {};
  return std::string(std::min<std::size_t>(static_cast<std::size_t>(count), 80),
                     ch);
}

void TrimRight(std::string& s) {
  const std::size_t last = s.find_last_not_of(' ');
  s.erase(last == std::string::npos ? 0 : last + 1);
}

}  // namespace screen
