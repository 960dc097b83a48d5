#include "catalog/entry_writer.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "catalog/catalog_changes.h"
#include "platform/core/dos_text.h"
#include "platform/core/runtime.h"
#include "platform/fs/file_ops.h"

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

std::string EntryHead(std::string_view name) {
  std::string entry(name);
  entry += kBlank;
  return entry;
}

}  // namespace

bool OpenDiz(std::string_view path, files::TextFile& diz) {
  // Only a regular file with one name, never a symbolic or hard link: an
  // archive could plant FILE_ID.DIZ as a link to a private file.  A bare LF
  // ends a line too, so that no LF reaches the entry.
  files::TextFile::ReadOptions options{
      .open = {.links = files::Links::kNever, .single_link = true},
      .lf_ends_line = true};
  return diz.Reset(path, options) == dos::kOk;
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

std::string DizEntry(files::TextFile& diz, std::string_view name) {
  std::string entry = EntryHead(name);
  std::string line;
  for (int taken = 0; taken < kDizLinesUsed && !diz.Eof(); ++taken) {
    runtime::Check(diz.ReadLine(line));
    AddSegment(entry, line);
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

void ReplaceWithDefaultEntry(std::string_view name,
                             std::string_view default_text) {
  ReplaceCatalogEntry(name, DefaultEntry(name, default_text));
}
