#pragma once
// A text as the program keeps it: one length byte, then exactly N character
// bytes of which the first `len` count.  Trivially copyable, so the same type
// serves file formats (the configuration block) and every other text.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");
  std::uint8_t len;
  char chars[N];

  static constexpr std::size_t kCapacity = N;

  /// Assigning a longer text keeps its first N characters.
  constexpr void Assign(std::string_view text) {
    std::size_t n = std::min(text.size(), N);
    for (std::size_t i = 0; i < n; ++i) chars[i] = text[i];
    len = static_cast<std::uint8_t>(n);
  }
  static constexpr ShortString From(std::string_view text) {
    ShortString s{};
    s.Assign(text);
    return s;
  }
  constexpr std::string_view view() const { return {chars, len}; }
  std::string str() const { return std::string(chars, len); }
  constexpr std::size_t size() const { return len; }
  constexpr bool empty() const { return len == 0; }
  constexpr unsigned char operator[](std::size_t i) const {
    return static_cast<unsigned char>(chars[i]);
  }
};

static_assert(std::is_trivially_copyable_v<ShortString<255>>);
static_assert(sizeof(ShortString<50>) == 51);
static_assert(sizeof(ShortString<12>) == 13);

/// Keeps at most `capacity` characters of `text`, as assigning to a
/// ShortString of that capacity would.
inline std::string Truncated(std::string_view text,
                             std::size_t capacity = 255) {
  return std::string(text.substr(0, std::min(text.size(), capacity)));
}
