#include "platform/tty/cp437.h"

namespace cp437 {

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

Utf8Char DecodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t c;
  char32_t least;  // the smallest value of this length: no overlong forms
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    least = 0x10000;
  } else {
    return {std::nullopt, 1};
  }
  if (bytes.size() < length) return {std::nullopt, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return {std::nullopt, 1};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return {std::nullopt, 1};
  }
  return {c, length};
}

FromUtf8Result FromUtf8(std::string_view utf8) {
  FromUtf8Result result;
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Char next = DecodeUtf8(utf8.substr(at));
    if (!next.c) {
      result.error = FromUtf8Result::Error::kNotUtf8;
      result.at = at;
      return result;
    }
    const std::uint8_t code = FromUnicode(*next.c);
    if (code == 0) {
      result.error = FromUtf8Result::Error::kUnmapped;
      result.unmapped = *next.c;
      result.at = at;
      return result;
    }
    result.text += static_cast<char>(code);
    at += next.length;
  }
  return result;
}

std::string ToUtf8(std::string_view codes) {
  std::string out;
  for (char code : codes) {
    AppendUtf8(TextCharOf(static_cast<std::uint8_t>(code)), out);
  }
  return out;
}

}  // namespace cp437
