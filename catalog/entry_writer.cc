#include "catalog/entry_writer.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "catalog/catalog_changes.h"
#include "catalog/line_scan.h"
#include "platform/core/dos_text.h"
#include "platform/core/runtime.h"
#include "platform/fs/file_ops.h"

namespace catalog {

namespace {

// A DIZ entry is the name, a blank and, for each of the first 19 lines of
// FILE_ID.DIZ, 40 characters in which every blank has become character 255,
// so that the blank after the name stays the only one of the line.
constexpr std::size_t kSegmentWidth = 40;
constexpr int kDizLinesUsed = 19;
constexpr char kBlank = ' ';
constexpr char kBlankReplacement = '\xFF';

void AddSegment(std::string& entry, std::string_view line) {
  std::string_view kept = line.substr(0, std::min(line.size(), kSegmentWidth));
  std::size_t first = entry.size();
  entry.append(kept);
  entry.append(kSegmentWidth - kept.size(), kBlank);
  std::replace(entry.begin() + static_cast<std::ptrdiff_t>(first), entry.end(),
               kBlank, kBlankReplacement);
}

constexpr char kEsc = '\x1B';
constexpr char kBel = '\x07';
// In code page 437 text this is the cent sign as well (below).
constexpr char kCsi8 = '\x9B';

bool InRange(char c, unsigned char low, unsigned char high) {
  const auto u = static_cast<unsigned char>(c);
  return u >= low && u <= high;
}
bool IsParameter(char c) { return InRange(c, 0x30, 0x3F); }
bool IsIntermediate(char c) { return InRange(c, 0x20, 0x2F); }
bool IsCsiFinal(char c) { return InRange(c, 0x40, 0x7E); }
bool IsEscFinal(char c) { return InRange(c, 0x30, 0x7E); }
// ESC and these begin a string for the terminal (OSC, DCS, SOS, PM, APC),
// which runs to its terminator: a title, a key's text.
bool BeginsString(char c) {
  return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}

// The end of a CSI's parameters from `at`.  In the 7-bit form (ESC '[',
// `esc_form`), which ANSI.SYS reads, its intermediates follow, and a
// parameter may be a quoted string, the text of a key it redefines:
// ESC[0;68;"DIR";13p.
std::size_t CsiBody(std::string_view line, std::size_t at, bool esc_form) {
  while (at < line.size()) {
    const char c = line[at];
    if (esc_form && (c == '"' || c == '\'')) {
      const std::size_t close = line.find(c, at + 1);
      at = close == std::string_view::npos ? line.size() : close + 1;
    } else if (IsParameter(c)) {
      ++at;
    } else {
      break;
    }
  }
  if (!esc_form) return at;
  while (at < line.size() && IsIntermediate(line[at])) ++at;
  return at;
}

// Where the escape sequence that begins with the ESC at `at` ends: after
// its last byte, or before the first byte that cannot be part of it (that
// byte stays, as a terminal would take it).
std::size_t EscEnd(std::string_view line, std::size_t at) {
  std::size_t i = at + 1;
  if (i == line.size()) return i;  // a lone ESC
  if (line[i] == '[') {
    i = CsiBody(line, i + 1, true);
    return i < line.size() && IsCsiFinal(line[i]) ? i + 1 : i;
  }
  if (BeginsString(line[i])) {
    // To BEL or ST (ESC '\'); another ESC begins a sequence of its own.
    for (++i; i < line.size(); ++i) {
      if (line[i] == kBel) return i + 1;
      if (line[i] == kEsc) {
        return i + 1 < line.size() && line[i + 1] == '\\' ? i + 2 : i;
      }
    }
    return i;
  }
  while (i < line.size() && IsIntermediate(line[i])) ++i;
  return i < line.size() && IsEscFinal(line[i]) ? i + 1 : i;
}

// 0x9B is the 8-bit CSI, and in DOS text the cent sign: a CSI only when
// parameter bytes (0x30-0x3F, none or more) and directly a final byte
// (0x40-0x7E) follow, as 0x9B "31m"; before anything else (a blank, digits
// and a blank, the line's end) the cent sign, as in 0x9B "50 each".
// The end of the CSI at `at`, or `at` for the cent sign.
std::size_t Csi8End(std::string_view line, std::size_t at) {
  const std::size_t i = CsiBody(line, at + 1, false);
  return i < line.size() && IsCsiFinal(line[i]) ? i + 1 : at;
}

std::string EntryHead(std::string_view name) {
  std::string entry = EntryNameField(name);
  entry += kBlank;
  return entry;
}

}  // namespace

namespace {

// Only a regular file with one name, never a symbolic or hard link: an
// archive could plant FILE_ID.DIZ as a link to a private file.  A bare LF
// ends a line too, so that no LF reaches the entry.
files::TextFile::ReadOptions DizReadOptions(std::optional<files::UserIds> as) {
  return {
      .open = {.links = files::Links::kNever, .single_link = true, .as = as},
      .lf_ends_line = true};
}

}  // namespace

bool OpenDiz(std::string_view path, files::TextFile& diz,
             std::optional<files::UserIds> as) {
  return diz.Reset(path, DizReadOptions(as)) == dos::kOk;
}

bool OpenDizIn(int dir_fd, files::TextFile& diz,
               std::optional<files::UserIds> as) {
  return diz.ResetIn(dir_fd, kDizFile, DizReadOptions(as)) == dos::kOk;
}

void ProcessDiz(std::string_view name, std::string_view default_text) {
  if (RecordDizEntry(name, kDizFile, default_text)) {
    runtime::Check(file_ops::Erase(kDizFile));
  }
}

bool RecordDizEntry(std::string_view name, std::string_view diz_path,
                    std::string_view default_text) {
  files::TextFile diz;
  if (!OpenDiz(diz_path, diz)) {
    ReplaceWithDefaultEntry(name, default_text);
    return false;
  }
  ReplaceWithDizEntry(diz, name);
  runtime::Check(diz.Close());
  return true;
}

std::string WithoutEscapeSequences(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t end = i;
    if (line[i] == kEsc) {
      end = EscEnd(line, i);
    } else if (line[i] == kCsi8) {
      end = Csi8End(line, i);
    }
    if (end == i) {
      text += line[i++];
    } else {
      i = end;
    }
  }
  return text;
}

std::string DizEntry(files::TextFile& diz, std::string_view name) {
  std::string entry = EntryHead(name);
  std::string line;
  for (int taken = 0; taken < kDizLinesUsed && !diz.Eof(); ++taken) {
    runtime::Check(diz.ReadLine(line));
    // Removed before the line is cut to its columns: a sequence takes none.
    AddSegment(entry, WithoutEscapeSequences(line));
  }
  entry.append(dos_text::kLineEnd);
  return entry;
}

namespace {

// FILE_ID.DIZ's lines from its bytes, as TextFile reads the file
// (OpenDiz): a line ends at CR, LF or CR LF, the text at its first
// Ctrl-Z, and at most 255 characters of a line are kept.
class DizLines {
 public:
  explicit DizLines(std::string_view text) : rest_(text) {}
  bool Eof() const {
    return rest_.empty() || rest_.front() == dos_text::kCtrlZ;
  }
  std::string Next() {
    constexpr std::size_t kKept = 255;
    const char ends[] = {dos_text::kCr, dos_text::kLf, dos_text::kCtrlZ};
    const std::size_t end = rest_.find_first_of(std::string_view(ends, 3));
    std::string line(rest_.substr(0, std::min(end, kKept)));
    if (end == std::string_view::npos) {
      rest_ = {};
    } else if (rest_[end] == dos_text::kCtrlZ) {
      rest_.remove_prefix(end);  // stays: the text ends here
    } else {
      const bool cr = rest_[end] == dos_text::kCr;
      rest_.remove_prefix(end + 1);
      if (cr && !rest_.empty() && rest_.front() == dos_text::kLf) {
        rest_.remove_prefix(1);
      }
    }
    return line;
  }

 private:
  std::string_view rest_;
};

}  // namespace

std::string DizEntry(std::string_view text, std::string_view name) {
  std::string entry = EntryHead(name);
  DizLines lines(text);
  for (int taken = 0; taken < kDizLinesUsed && !lines.Eof(); ++taken) {
    AddSegment(entry, WithoutEscapeSequences(lines.Next()));
  }
  entry.append(dos_text::kLineEnd);
  return entry;
}

std::string DefaultEntry(std::string_view name, std::string_view default_text) {
  std::string entry = EntryHead(name);
  entry.append(default_text);
  entry.append(dos_text::kLineEnd);
  return entry;
}

void ReplaceWithDizEntry(files::TextFile& diz, std::string_view name) {
  ReplaceCatalogEntry(name, DizEntry(diz, name));
}

void ReplaceWithDizText(std::string_view text, std::string_view name) {
  ReplaceCatalogEntry(name, DizEntry(text, name));
}

void ReplaceWithDefaultEntry(std::string_view name,
                             std::string_view default_text) {
  ReplaceCatalogEntry(name, DefaultEntry(name, default_text));
}

}  // namespace catalog
