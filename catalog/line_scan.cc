#include "catalog/line_scan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/dos_text.h"

namespace catalog {

namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';
// The text view reads at most this many characters of a line.
constexpr std::size_t kLineRead = 255;
// Read in large blocks: the scan touches every byte of the catalog.
constexpr std::size_t kScanBlock = 64 * 1024;

}  // namespace

std::string_view EntryName(std::string_view line) {
  if (line.starts_with(kQuote)) {
    const std::size_t close = line.find(kQuote, 1);
    if (close != std::string_view::npos && close + 1 < line.size() &&
        line[close + 1] == kBlank) {
      return line.substr(1, close - 1);
    }
  }
  const std::size_t blank = line.find(kBlank);
  return blank == std::string_view::npos ? std::string_view()
                                         : line.substr(0, blank);
}

std::string EntryNameField(std::string_view name) {
  if (name.find(kBlank) == std::string_view::npos) return std::string(name);
  std::string field;
  field.reserve(name.size() + 2);
  field += kQuote;
  field += name;
  field += kQuote;
  return field;
}

NameFit CatalogNameFit(std::string_view name) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return NameFit::kControl;
  }
  if (name.find(kQuote) != std::string_view::npos) return NameFit::kQuote;
  if (EntryNameField(name).size() + 1 > kLineRead) return NameFit::kTooLong;
  return NameFit::kFits;
}

namespace {

// The first CR or LF of b[i, got), or `got`.
std::size_t LineEndAt(const char* b, std::size_t got, std::size_t i) {
  const char* lf =
      static_cast<const char*>(std::memchr(b + i, dos_text::kLf, got - i));
  const std::size_t lf_at =
      lf != nullptr ? static_cast<std::size_t>(lf - b) : got;
  const char* cr =
      static_cast<const char*>(std::memchr(b + i, dos_text::kCr, lf_at - i));
  return cr != nullptr ? static_cast<std::size_t>(cr - b) : lf_at;
}

// One scan of the file, a block at a time; a line may run over blocks.
class LineScanner {
 public:
  LineScanner(const std::function<bool(const CatalogLineSpan&)>& line,
              bool& ctrl_z, std::int64_t* ctrl_z_at)
      : line_(line), ctrl_z_(ctrl_z), ctrl_z_at_(ctrl_z_at) {
    head_.reserve(kLineRead);
  }

  dos::Error Run(files::ByteFile& file) {
    ctrl_z_ = false;
    if (dos::Error e = file.Seek(0)) return e;
    for (;;) {
      std::size_t got = 0;
      if (dos::Error e = file.Read(block_.data(), block_.size(), got)) {
        return e;
      }
      if (got == 0) break;
      if (!ScanBlock(block_.data(), got)) return dos::kOk;
    }
    // The last line, without a line end (or with a CR as the file's last
    // byte).
    if (start_ < pos_ && (text_end_ < 0 || start_ < text_end_)) {
      (void)Emit(pos_, last_, pending_cr_);
    }
    return dos::kOk;
  }

 private:
  // False when the scan is over.
  bool ScanBlock(const char* b, std::size_t got) {
    if (text_end_ < 0 && !NoteCtrlZ(b, got)) return false;
    std::size_t i = 0;
    if (pending_cr_) {
      // The last block ended in a CR: an LF here belongs to its line end.
      pending_cr_ = false;
      i = b[0] == dos_text::kLf ? 1 : 0;
      if (!Emit(pos_ + static_cast<std::int64_t>(i),
                i == 1 ? dos_text::kLf : dos_text::kCr)) {
        return false;
      }
    }
    if (!ScanLines(b, got, i)) return false;
    pos_ += static_cast<std::int64_t>(got);
    last_ = b[got - 1];
    return true;
  }

  // Notes the text's first Ctrl-Z in the block; false when no line of the
  // text is left (a line that would start at it is none).
  bool NoteCtrlZ(const char* b, std::size_t got) {
    const void* z = std::memchr(b, dos_text::kCtrlZ, got);
    if (z == nullptr) return true;
    text_end_ = pos_ + (static_cast<const char*>(z) - b);
    ctrl_z_ = true;
    if (ctrl_z_at_ != nullptr) *ctrl_z_at_ = text_end_;
    return pending_cr_ || start_ < text_end_;
  }

  // The lines of the block from `i`; false when the scan is over.
  bool ScanLines(const char* b, std::size_t got, std::size_t i) {
    while (i < got) {
      const std::size_t end_at = LineEndAt(b, got, i);
      if (head_.size() < kLineRead) {
        AddHead(b + i, pos_ + static_cast<std::int64_t>(i), end_at - i);
      }
      if (end_at == got) return true;  // the line goes on in the next block
      std::size_t next = end_at + 1;
      if (b[end_at] == dos_text::kCr) {
        if (next == got) {
          pending_cr_ = true;
          return true;
        }
        if (b[next] == dos_text::kLf) ++next;
      }
      if (!Emit(pos_ + static_cast<std::int64_t>(next), b[next - 1])) {
        return false;
      }
      i = next;
    }
    return true;
  }

  // The line's first characters, up to the text's end.
  void AddHead(const char* bytes, std::int64_t at, std::size_t count) {
    if (text_end_ >= 0) {
      count = static_cast<std::size_t>(std::clamp<std::int64_t>(
          text_end_ - at, 0, static_cast<std::int64_t>(count)));
    }
    const std::size_t room = kLineRead - head_.size();
    head_.append(bytes, std::min(count, room));
  }

  // Reports the line that ends before `end`; false when the scan is over.
  bool Emit(std::int64_t end, char last_byte, bool has_line_end = true) {
    ++number_;
    const CatalogLineSpan span{number_,          start_,       end,
                               EntryName(head_), has_line_end, last_byte};
    const bool go_on = line_(span);
    head_.clear();
    start_ = end;
    return go_on && (text_end_ < 0 || start_ < text_end_);
  }

  const std::function<bool(const CatalogLineSpan&)>& line_;
  bool& ctrl_z_;
  std::int64_t* ctrl_z_at_;
  std::vector<char> block_ = std::vector<char>(kScanBlock);
  std::string head_;
  std::int64_t pos_ = 0;        // offset of block_[0]
  std::int64_t start_ = 0;      // offset of the current line
  std::int64_t text_end_ = -1;  // offset of the first Ctrl-Z, once seen
  std::uint64_t number_ = 0;
  bool pending_cr_ = false;  // a block ended in a CR: an LF may follow
  char last_ = 0;            // the last byte read
};

}  // namespace

dos::Error ScanCatalogLines(
    files::ByteFile& file,
    const std::function<bool(const CatalogLineSpan&)>& line, bool& ctrl_z,
    std::int64_t* ctrl_z_at) {
  return LineScanner(line, ctrl_z, ctrl_z_at).Run(file);
}

}  // namespace catalog
