#pragma once
// The single-line input field editor: a field of `width` cells at a fixed
// screen position is a window onto a text of up to `max_len` characters and
// scrolls sideways with the cursor.  Typed characters pass an input mode;
// the keyboard's Insert toggle chooses inserting or overwriting, and the
// cursor shape shows which.  Editing ends on one of the caller's keys.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace screen {

/// A set of key codes 0 to 255: code k is a member when bit k mod 8 of byte
/// k div 8 is set, bit 0 the least significant.
struct KeySet {
  std::array<std::uint8_t, 32> bits{};

  constexpr bool Has(std::uint8_t key) const {
    return ((bits[key / 8] >> (key % 8)) & 1) != 0;
  }
  constexpr void Add(std::uint8_t key) {
    bits[key / 8] =
        static_cast<std::uint8_t>(bits[key / 8] | (1u << (key % 8)));
  }
  /// Adds every code from `first` to `last`, both included.
  constexpr void AddRange(std::uint8_t first, std::uint8_t last) {
    for (int key = first; key <= last; ++key) {
      Add(static_cast<std::uint8_t>(key));
    }
  }
};
static_assert(sizeof(KeySet) == 32);

constexpr KeySet KeySetOf(std::initializer_list<std::uint8_t> keys) {
  KeySet set;
  for (std::uint8_t key : keys) set.Add(key);
  return set;
}

/// Input modes, numbered as the form's data has them; any other value
/// counts as InputAny.
inline constexpr std::uint8_t InputLetters = 1;
inline constexpr std::uint8_t InputAny = 3;
inline constexpr std::uint8_t InputPathChars = 6;

/// The characters of a DOS path: ! # % & ( ) * + - . digits : \ _ small
/// letters { } ~, 127 and every code from 128 on.  Capitals and the blank
/// are refused.
inline constexpr KeySet PathCharSet = [] {
  KeySet set = KeySetOf({33, 35, 37, 38, 45, 46, 92, 95});
  set.AddRange(40, 43);
  set.AddRange(48, 58);
  set.AddRange(97, 123);
  set.AddRange(125, 255);
  return set;
}();

/// Whether input mode `mode` (forced into 1 to 6) lets the character `key`
/// be typed; codes below 32 never are.
bool ModeAccepts(std::uint8_t mode, std::uint8_t key);

/// Edits `text` in the field at (`col`, `row`), 1-based; `pos` is the
/// 1-based cursor on entry and at the end.  The text comes back without
/// trailing blanks, at most 255 characters.  Returns the ending key: 9, 13
/// or 27 as ordinary keys, or a member of `terminators` as an extended one.
std::uint8_t EditField(std::uint8_t col, std::uint8_t row, std::uint8_t max_len,
                       std::uint8_t width, std::uint8_t attr, std::uint8_t mode,
                       std::uint8_t& pos, std::string& text,
                       KeySet terminators);

/// `count` copies of `ch`, at most 80; empty when `count` is 0 or less.
std::string StringOf(std::int16_t count, char ch);
/// Removes the blanks at the end of `s`.
void TrimRight(std::string& s);

}  // namespace screen
