#include "catalog/entry_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catalog_lines.h"
#include "platform/runtime.h"
#include "setup/config.h"

namespace {

// A DIZ entry is the name, a blank and, for each of the first 19 lines of
// FILE_ID.DIZ, 40 characters in which every blank has become character 255,
// so that the blank after the name stays the only one of the line.
constexpr std::size_t kSegmentWidth = 40;
constexpr int kDizLinesUsed = 19;
constexpr char kBlank = ' ';
constexpr char kBlankReplacement = '\xFF';

constexpr char kCtrlZ = '\x1A';
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::string_view kLineEnd = "\r\n";
// The DOS append rule looks for a Ctrl-Z among the last 128 bytes.
constexpr std::int64_t kAppendTail = 128;

void AddSegment(std::string& entry, std::string_view line) {
  std::string_view kept = line.substr(0, std::min(line.size(), kSegmentWidth));
  std::size_t first = entry.size();
  entry.append(kept);
  entry.append(kSegmentWidth - kept.size(), kBlank);
  std::replace(entry.begin() + static_cast<std::ptrdiff_t>(first), entry.end(),
               kBlank, kBlankReplacement);
}

// Appends `entry`, a whole line with its CR LF, to DESCRIPT.ION in one
// write, creating the file when it does not exist.  A Ctrl-Z among the last
// 128 bytes cuts the file there first, so that the entry takes its place.
// When the last line lacks its line end, the entry gets one in front: it
// never merges into that line.
void AppendEntry(std::string_view entry) {
  dos::ByteFile catalog;
  dos::Error err = catalog.Open(kCatalogFile, dos::Access::kReadWrite);
  // Only a missing catalog is created; creating over one that could not be
  // opened for another reason would empty it.
  if (err == dos::kFileNotFound) err = catalog.Create(kCatalogFile);
  rt::Check(err);

  std::int64_t size = 0;
  rt::Check(catalog.Size(size));
  std::int64_t tail_start = std::max<std::int64_t>(0, size - kAppendTail);
  std::array<char, kAppendTail> tail{};
  std::size_t got = 0;
  rt::Check(catalog.Seek(tail_start));
  rt::Check(catalog.Read(tail.data(),
                         static_cast<std::size_t>(size - tail_start), got));
  auto* ctrl_z = std::find(tail.data(), tail.data() + got, kCtrlZ);
  std::size_t kept = static_cast<std::size_t>(ctrl_z - tail.data());
  std::int64_t end = tail_start + static_cast<std::int64_t>(kept);
  if (end < size) {
    rt::Check(catalog.Seek(end));
    rt::Check(catalog.Truncate());
  }

  // The last byte that stays decides what the last line lacks.
  std::string text;
  if (end > 0) {
    char last = 0;
    if (kept > 0) {
      last = tail[kept - 1];
    } else {
      rt::Check(catalog.Seek(end - 1));
      rt::Check(catalog.Read(&last, 1, got));
    }
    if (last == kCr) {
      text = "\n";
    } else if (last != kLf) {
      text = kLineEnd;
    }
  }
  text.append(entry);
  rt::Check(catalog.Seek(end));
  dos::Error e = catalog.Write(text.data(), text.size());
  if (e == dos::kOk) e = catalog.Flush();
  if (e != dos::kOk) {
    // A full disk took part of the entry: cut it off again (shrinking needs
    // no space), so the catalog holds the entry whole or not at all.
    if (catalog.Seek(end) == dos::kOk) (void)catalog.Truncate();
    (void)catalog.Close();
    rt::RunError(e);
  }
  rt::Check(catalog.Close());
}

void RemoveEntry(std::string_view name) {
  if (CatalogLine line = FindCatalogLine(name)) RemoveCatalogLine(line);
}

std::string EntryHead(std::string_view name) {
  std::string entry(name);
  entry += kBlank;
  return entry;
}

}  // namespace

void ProcessDiz(std::string_view name) {
  // Only a regular file, never a symbolic link: an archive could plant
  // FILE_ID.DIZ as a link to a private file.  A bare LF ends a line too, so
  // that no LF reaches the entry.
  dos::TextFile diz;
  dos::TextFile::ReadOptions options{.open = {.links = dos::Links::kNever},
                                     .lf_ends_line = true};
  if (diz.Reset(kDizFile, options) != dos::kOk) {
    RecordNoDescription(name);
    return;
  }
  RemoveEntry(name);
  AppendDizEntry(diz, name);
  rt::Check(diz.Close());
  rt::Check(dos::Erase(kDizFile));
}

void RecordNoDescription(std::string_view name) {
  RemoveEntry(name);
  AppendDefaultEntry(name);
}

void AppendDizEntry(dos::TextFile& diz, std::string_view name) {
  std::string entry = EntryHead(name);
  std::string line;
  for (int taken = 0; taken < kDizLinesUsed && !diz.Eof(); ++taken) {
    rt::Check(diz.ReadLine(line));
    AddSegment(entry, line);
  }
  entry.append(kLineEnd);
  AppendEntry(entry);
}

void AppendDefaultEntry(std::string_view name) {
  std::string entry = EntryHead(name);
  entry.append(NoDescText().view());
  entry.append(kLineEnd);
  AppendEntry(entry);
}
