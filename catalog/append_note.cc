#include "catalog/append_note.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/catalog_rewrite.h"
#include "platform/core/dos_text.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/files.h"

namespace catalog {

namespace {

// No 8.3 name, so the directory search never shows it.
constexpr std::string_view kAppendNoteFile = "notepull-append";
constexpr std::int64_t kLargestNote = std::int64_t{64} << 20;

// The note as WriteAppendNote puts it; false for anything else (a kill
// while it was written).
bool ParseAppendNote(const std::string& bytes, AppendNote& note) {
  const std::size_t head_end = bytes.find(dos_text::kLineEnd);
  long long before = 0;
  long long from = 0;
  long long after = 0;
  if (head_end == std::string::npos ||
      std::sscanf(bytes.substr(0, head_end).c_str(), "%lld %lld %lld", &before,
                  &from, &after) != 3 ||
      from < 0 || from > before || after <= from ||
      bytes.size() - head_end - dos_text::kLineEnd.size() !=
          static_cast<std::size_t>(after - from)) {
    return false;
  }
  note.before = before;
  note.from = from;
  note.after = after;
  note.text = bytes.substr(head_end + dos_text::kLineEnd.size());
  return true;
}

// The note found; one that is not this user's, cannot be read or is not
// whole says nothing to cut.
std::optional<AppendNote> ReadAppendNote() {
  files::ByteFile file;
  if (file.Open(kAppendNoteFile, files::Access::kRead,
                {.links = files::Links::kNever, .single_link = true}) !=
      dos::kOk) {
    return std::nullopt;
  }
  // A note someone else put there is no note of this program's: it would
  // have the catalog cut where they chose.
  std::int64_t size = 0;
  if (!file.OwnedByThisUser() || file.Size(size) != dos::kOk ||
      size > kLargestNote) {
    (void)file.Close();  // read only
    return AppendNote{};
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  dos::Error e = file.Read(bytes.data(), bytes.size(), got);
  (void)file.Close();  // read only
  bytes.resize(got);
  AppendNote note;
  if (e != dos::kOk || !ParseAppendNote(bytes, note)) {
    return AppendNote{};  // nothing to cut, but it goes
  }
  return note;
}

// What stands in the catalog from where the text began, as far as the
// text would go and a byte more; false when there is nothing to repair.
bool ReadWhatStands(files::ByteFile& catalog, const AppendNote& note,
                    std::int64_t& size, std::string& written) {
  if (note.after <= note.from ||
      catalog.Open(kCatalogFile, files::Access::kReadWrite, kCatalogLinks) !=
          dos::kOk ||
      catalog.Size(size) != dos::kOk || size <= note.from) {
    return false;  // the ByteFile closes what it opened, read only
  }
  written.assign(
      static_cast<std::size_t>(std::min<std::int64_t>(
          size - note.from, static_cast<std::int64_t>(note.text.size()) + 1)),
      '\0');
  std::size_t got = 0;
  return catalog.Seek(note.from) == dos::kOk &&
         catalog.Read(written.data(), written.size(), got) == dos::kOk &&
         got == written.size();
}

// How many bytes `written` and `text` have the same from their start.
std::size_t SameStart(const std::string& written, const std::string& text) {
  std::size_t same = 0;
  while (same < written.size() && same < text.size() &&
         written[same] == text[same]) {
    ++same;
  }
  return same;
}

// Another program appended after the cut text, from `next` on: its bytes
// stay whole, and only the cut text goes.  The line end the append put in
// front of its text stays when their bytes do not begin with one of their
// own, so that their first line does not run into the line before.
void CutBeforeOthers(const AppendNote& note, std::size_t same, char next) {
  std::size_t kept = 0;
  if (next != dos_text::kCr && next != dos_text::kLf) {
    while (kept < same && (note.text[kept] == dos_text::kCr ||
                           note.text[kept] == dos_text::kLf)) {
      ++kept;
    }
  }
  if (kept == same) return;
  // Through a copy renamed over the catalog: a kill during the repair
  // leaves it as it was, or repaired.
  (void)RewriteCatalog({{note.from + static_cast<std::int64_t>(kept),
                         note.from + static_cast<std::int64_t>(same)}},
                       {}, std::nullopt,
                       nullptr);  // best effort: the batch goes on anyway
}

}  // namespace

bool WriteAppendNote(const AppendNote& note) {
  files::ByteFile file;
  // Made new, never written into a file found under the name: whatever is
  // there (a left-over, or a file someone else put under the program's own
  // name) goes first.
  const files::CreateOptions fresh = {.as_spelt = true, .exclusive = true};
  if (file.Create(kAppendNoteFile, fresh) != dos::kOk &&
      (file_ops::Erase(kAppendNoteFile) != dos::kOk ||
       file.Create(kAppendNoteFile, fresh) != dos::kOk)) {
    return false;
  }
  const std::string head = std::to_string(note.before) + " " +
                           std::to_string(note.from) + " " +
                           std::to_string(note.after) + "\r\n";
  if (file.Write(head.data(), head.size()) != dos::kOk ||
      file.Write(note.text.data(), note.text.size()) != dos::kOk) {
    (void)file.Close();
    EraseAppendNote();  // no half note stays
    return false;
  }
  if (file.Close() != dos::kOk) {
    EraseAppendNote();
    return false;
  }
  return true;
}

void EraseAppendNote() { (void)file_ops::Erase(kAppendNoteFile); }

void RepairInterruptedAppend() {
  std::optional<AppendNote> note = ReadAppendNote();
  if (!note) return;
  // However the repair ends, the note has done its work.
  struct NoteGoes {
    ~NoteGoes() { EraseAppendNote(); }
  } note_goes;
  files::ByteFile catalog;
  std::int64_t size = 0;
  std::string written;
  if (!ReadWhatStands(catalog, *note, size, written)) return;
  const std::size_t same = SameStart(written, note->text);
  // Nothing of the text there (a catalog rewritten since), or all of it
  // (the append was done; the kill came after): nothing to cut.
  if (same == 0 || same == note->text.size()) return;
  if (note->from + static_cast<std::int64_t>(same) == size) {
    // Only the text's start: cut it off in place.
    if (catalog.Seek(note->from) == dos::kOk) {
      (void)catalog.Truncate();  // best effort: the batch goes on anyway
    }
    return;
  }
  (void)catalog.Close();  // read only so far
  CutBeforeOthers(*note, same, written[same]);
}

}  // namespace catalog
