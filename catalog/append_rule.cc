/*
 * Finds where text appended to a file goes and what must precede it: AppendPoint reads the file's
 * tail and hands the last byte it keeps to LineEndAfter.
 */
#include "catalog/append_rule.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "platform/core/dos_text.h"

namespace catalog {

std::string LineEndAfter(char last) {
  if (last == dos_text::kCr) return "\n";
  if (last != dos_text::kLf) return std::string(dos_text::kLineEnd);
  return {};
}

dos::Error AppendPoint(files::ByteFile& file, std::int64_t size,
                       std::int64_t& end, std::string& prefix) {
  std::int64_t tail_start =
      std::max<std::int64_t>(0, size - dos_text::kAppendTail);
  std::array<char, dos_text::kAppendTail> tail{};
  std::size_t got = 0;
  if (dos::Error e = file.Seek(tail_start)) return e;
  if (dos::Error e = file.Read(
          tail.data(), static_cast<std::size_t>(size - tail_start), got)) {
    return e;
  }
  std::size_t kept =
      dos_text::TextEndInTail(std::string_view(tail.data(), got));
  // With 1000 bytes the tail starts at 872; if 100 of its bytes are kept, new text goes at 972.
  end = tail_start + static_cast<std::int64_t>(kept);

  prefix.clear();
  if (end == 0) return dos::kOk;
  char last = 0;
  if (kept > 0) {
    last = tail[kept - 1];
  } else {
    // Nothing of the tail is kept, so the byte before it must be read from the file.
    if (dos::Error e = file.Seek(end - 1)) return e;
    if (dos::Error e = file.Read(&last, 1, got)) return e;
  }
  prefix = LineEndAfter(last);
  return dos::kOk;
}

}  // namespace catalog
