#include "catalog/catalog.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>

#include "catalog/catalog_lines.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace {

// Byte-wise work on the catalog goes in blocks of this size; no more of the
// file than one block is held at a time.
constexpr std::size_t kBlockSize = 2048;
using Block = std::array<char, kBlockSize>;
static_assert(kBlockSize < 65536, "LineCut counts a block in 16 bits");

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';

// The catalog's upper-casing: the ASCII letters, and seven letters of code
// page 437 whose capital has its own code.
constexpr std::array<unsigned char, 256> kUpCase = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<unsigned char>(c);
  }
  for (std::size_t c = 'a'; c <= 'z'; ++c) {
    table[c] = static_cast<unsigned char>(c - 'a' + 'A');
  }
  table[129] = 154;  // u diaeresis
  table[132] = 142;  // a diaeresis
  table[134] = 143;  // a ring
  table[137] = 144;  // e diaeresis goes to E acute
  table[145] = 146;  // ae
  table[148] = 153;  // o diaeresis
  table[155] = 157;  // cent sign goes to yen sign
  return table;
}();

// Cuts one byte-view line out of the stream of the catalog's bytes, and
// watches what the text view makes of the same bytes, so that the cut can
// be refused when the two views do not mean the same line.
//
// Byte view: line k starts after the (k-1)-th LF and ends after the k-th LF
// or at the end of the file.  Text view: every CR ends a line and takes an
// LF right after it into the line end; a Ctrl-Z ends the file.
class LineCut {
 public:
  explicit LineCut(CatalogLine line)
      : line_(line), phase_(line <= 1 ? Phase::kLine : Phase::kBefore) {}

  // Splits `count` bytes that follow the ones fed before: the first `head`
  // bytes lie before the line, the ones from `tail` on after it, and the
  // ones between belong to the line.
  void Feed(const char* bytes, std::size_t count, std::size_t& head,
            std::size_t& tail);
  // The file ended after `size` bytes.
  void Finish(std::int64_t size);

  /// True when the bytes of the byte-view line are exactly the text-view
  /// line of the same number.
  bool CutsTextLine() const;

 private:
  enum class Phase { kBefore, kLine, kAfter };

  CatalogLine line_;
  Phase phase_;
  std::int64_t offset_ = 0;  // of the next byte fed
  std::uint64_t lfs_ = 0;

  std::int64_t start_ = 0;
  std::int64_t end_ = 0;
  bool end_at_lf_ = false;
  std::int64_t size_ = 0;

  // Text view before the line.
  std::uint64_t crs_before_ = 0;
  std::int64_t last_cr_before_ = -1;
  bool ctrl_z_before_ = false;
  // Text view inside the line: where its first CR or Ctrl-Z stands, and
  // its CRs.
  std::int64_t first_mark_ = -1;
  char first_mark_char_ = 0;
  std::uint64_t crs_ = 0;
  std::int64_t last_cr_ = -1;
};

void LineCut::Feed(const char* bytes, std::size_t count, std::size_t& head,
                   std::size_t& tail) {
  std::size_t i = 0;
  if (phase_ == Phase::kBefore) {
    // Counted in one pass with narrow counters, which the compiler turns
    // into vector code: a block has fewer than 65536 bytes.
    std::uint16_t lfs_here = 0;
    std::uint16_t crs_here = 0;
    for (std::size_t k = 0; k < count; ++k) {
      lfs_here = static_cast<std::uint16_t>(lfs_here + (bytes[k] == kLf));
      crs_here = static_cast<std::uint16_t>(crs_here + (bytes[k] == kCr));
    }
    if (lfs_ + lfs_here < line_ - 1) {
      // The line starts in a later block: take this one whole.
      lfs_ += lfs_here;
      crs_before_ += crs_here;
      if (std::memchr(bytes, kCtrlZ, count) != nullptr) ctrl_z_before_ = true;
      for (std::size_t k = count; crs_here > 0 && k-- > 0;) {
        if (bytes[k] == kCr) {
          last_cr_before_ = offset_ + static_cast<std::int64_t>(k);
          break;
        }
      }
      i = count;
    }
    for (; i < count && phase_ == Phase::kBefore; ++i) {
      char c = bytes[i];
      if (c == kCr) {
        ++crs_before_;
        last_cr_before_ = offset_ + static_cast<std::int64_t>(i);
      } else if (c == kCtrlZ) {
        ctrl_z_before_ = true;
      } else if (c == kLf && ++lfs_ == line_ - 1) {
        start_ = offset_ + static_cast<std::int64_t>(i) + 1;
        phase_ = Phase::kLine;
      }
    }
  }
  head = i;
  if (phase_ == Phase::kLine) {
    for (; i < count && phase_ == Phase::kLine; ++i) {
      char c = bytes[i];
      if (c == kLf) {
        end_ = offset_ + static_cast<std::int64_t>(i) + 1;
        end_at_lf_ = true;
        phase_ = Phase::kAfter;
      } else if (c == kCr || c == kCtrlZ) {
        std::int64_t at = offset_ + static_cast<std::int64_t>(i);
        if (first_mark_ < 0) {
          first_mark_ = at;
          first_mark_char_ = c;
        }
        if (c == kCr) {
          ++crs_;
          last_cr_ = at;
        }
      }
    }
  }
  tail = phase_ == Phase::kAfter ? i : count;
  offset_ += static_cast<std::int64_t>(count);
}

void LineCut::Finish(std::int64_t size) {
  size_ = size;
  if (phase_ == Phase::kLine) end_ = size;
}

bool LineCut::CutsTextLine() const {
  if (line_ == 0 || phase_ == Phase::kBefore) return false;  // no such line
  if (start_ >= size_) return false;  // an empty last line: nothing to cut
  // The text view reaches the line, and its line line_-1 ends with the
  // CR LF in front of it.
  if (ctrl_z_before_ || crs_before_ != line_ - 1) return false;
  if (line_ >= 2 && last_cr_before_ != start_ - 2) return false;
  // The text line ends where the byte line ends: with the CR of its CR LF,
  // or with a CR as the file's last byte.
  const std::int64_t line_end_cr = end_at_lf_ ? end_ - 2 : end_ - 1;
  if (first_mark_ < 0) return !end_at_lf_;  // both run to the end of file
  if (first_mark_char_ == kCtrlZ) {
    // The text view's file ends inside the line.  The bytes after the
    // Ctrl-Z up to the line end hold no line end of either view.  A Ctrl-Z
    // right at the start means the text view has no such line.
    return first_mark_ > start_ &&
           (crs_ == 0 || (crs_ == 1 && last_cr_ == line_end_cr));
  }
  return first_mark_ == line_end_cr;
}

// Writes what DESCRIPT.ION holds, without the line `line`, to DESCRIPT.@#!
// and puts that in its place; when the two views do not mean the same
// line, the catalog stays as it is.
void CutLine(CatalogLine line) {
  dos::ByteFile source;
  if (dos::Error err = source.Open(kCatalogFile, dos::Access::kReadWrite)) {
    crt::WriteLn("Description file not found during DeleteLine.");
    crt::WriteLn("Program Terminated.");
    rt::Halt(err);
  }
  dos::ByteFile target;
  if (dos::Error err = target.Create(kCatalogTempFile, {.as_spelt = true})) {
    crt::WriteLn("Error creating temporary file. Program terminated.");
    source.Close();
    rt::Halt(err);
  }

  LineCut cut(line);
  Block block;
  std::int64_t size = 0;
  for (;;) {
    std::size_t got = 0;
    rt::Check(source.Read(block.data(), block.size(), got));
    if (got == 0) break;
    size += static_cast<std::int64_t>(got);
    std::size_t head = 0;
    std::size_t tail = 0;
    cut.Feed(block.data(), got, head, tail);
    if (head > 0) rt::Check(target.Write(block.data(), head));
    if (tail < got) rt::Check(target.Write(block.data() + tail, got - tail));
  }
  cut.Finish(size);
  rt::Check(target.Close());
  rt::Check(source.Close());

  if (!cut.CutsTextLine()) {
    rt::Check(dos::Erase(kCatalogTempFile));
    return;
  }
  // One rename puts the new catalog in the old one's place: whenever the
  // program stops, a whole catalog stands under its name.
  if (dos::Error err = dos::Replace(kCatalogTempFile, kCatalogFile)) {
    crt::WriteLn("DESCRIPT.ION cannot be erased.");
    crt::ReadKey();
    rt::RunError(err);
  }
}

}  // namespace

std::string UpCaseName(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(kUpCase[static_cast<unsigned char>(c)]);
  }
  return out;
}

std::string FirstWord(std::string_view line) {
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {};
  return std::string(line.substr(0, blank));
}

CatalogLine FindCatalogLine(std::string_view name) {
  // No file has an empty name; it would match every line without a blank.
  if (name.empty()) return 0;
  dos::TextFile catalog;
  if (catalog.Reset(kCatalogFile) != dos::kOk) return 0;
  const std::string wanted = UpCaseName(name);
  // A line's first word is the name when the line starts with the name and
  // a blank: only that much of each line is needed (the text view reads at
  // most 255 characters of a line).
  const std::size_t keep = std::min<std::size_t>(wanted.size() + 1, 255);
  CatalogLine counter = 0;
  bool matched = false;
  std::string line;
  while (!matched && !catalog.Eof()) {
    rt::Check(catalog.ReadLine(line, keep));
    ++counter;
    matched = UpCaseName(FirstWord(line)) == wanted;
  }
  rt::Check(catalog.Close());
  return matched ? counter : 0;
}

std::uint16_t FindEntryLine(std::string_view name) {
  // A line past the 16-bit range has no number here.
  CatalogLine line = FindCatalogLine(name);
  return line <= std::numeric_limits<std::uint16_t>::max()
             ? static_cast<std::uint16_t>(line)
             : 0;
}

std::int32_t LineOffset(std::uint16_t line) {
  dos::ByteFile catalog;
  if (catalog.Open(kCatalogFile, dos::Access::kReadWrite) != dos::kOk) {
    return 0;
  }
  std::int64_t result = 0;
  if (line >= 2) {
    Block block;
    std::int64_t offset = 0;
    std::uint32_t lfs = 0;
    bool found = false;
    while (!found) {
      std::size_t got = 0;
      rt::Check(catalog.Read(block.data(), block.size(), got));
      if (got == 0) break;
      for (std::size_t i = 0; i < got; ++i) {
        if (block[i] == kLf && ++lfs == line - 1u) {
          result = offset + static_cast<std::int64_t>(i) + 1;
          found = true;
          break;
        }
      }
      offset += static_cast<std::int64_t>(got);
    }
  }
  rt::Check(catalog.Close());
  // An offset past 32 bits has no value here.
  return result <= std::numeric_limits<std::int32_t>::max()
             ? static_cast<std::int32_t>(result)
             : 0;
}

void RemoveCatalogLine(CatalogLine line) {
  if (line == 0) return;  // there is no line 0, and nothing to remove
  CutLine(line);
}

void DeleteLine(std::uint16_t line) { RemoveCatalogLine(line); }
