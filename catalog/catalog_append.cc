#include "catalog/catalog_append.h"

#include <cstdint>

#include "catalog/append_note.h"
#include "catalog/append_rule.h"
#include "catalog/catalog.h"
#include "catalog/catalog_rewrite.h"
#include "platform/fs/file_ops.h"

namespace catalog {

namespace {

// Opens the catalog to append to, creating a missing one (`created`); 32
// when it is not the one the caller planned over.
CatalogResult OpenToAppend(files::ByteFile& catalog,
                           const files::FileIdentity* planned, bool& created) {
  dos::Error err =
      catalog.Open(kCatalogFile, files::Access::kReadWrite, kCatalogLinks);
  if ((err == dos::kOk || err == dos::kFileNotFound) && planned != nullptr &&
      !AsPlanned(catalog, *planned)) {
    return dos::kSharingViolation;
  }
  // Only a missing catalog is created; creating over one that could not be
  // opened for another reason would empty it.
  created = err == dos::kFileNotFound;
  if (created) {
    err = catalog.Create(kCatalogFile, {.give_to_directory_owner = true});
  }
  if (err != dos::kOk) return CatalogFailure(err);
  return dos::kOk;
}

// Where the entries go and what they are with what goes in front of them.
dos::Error PlanAppend(files::ByteFile& catalog, std::string_view entries,
                      const std::optional<std::string>& line_end,
                      AppendNote& append) {
  if (dos::Error e = catalog.Size(append.before)) return e;
  if (line_end) {
    append.from = append.before;
    append.text = *line_end;
  } else if (dos::Error e = AppendPoint(catalog, append.before, append.from,
                                        append.text)) {
    return e;
  }
  append.text.append(entries);
  append.after = append.from + static_cast<std::int64_t>(append.text.size());
  return dos::kOk;
}

// Writes the text in its place, on the disk; a full disk that took part of
// it, or a disk that did not take it, has it cut off again (shrinking needs
// no space).  The write's own error is the one returned.
dos::Error WriteAppend(files::ByteFile& catalog, const AppendNote& append) {
  if (append.from < append.before) {
    if (dos::Error e = catalog.Seek(append.from)) return e;
    if (dos::Error e = catalog.Truncate()) return e;
  }
  dos::Error e = catalog.Seek(append.from);
  if (e == dos::kOk) e = catalog.Write(append.text.data(), append.text.size());
  // One sync for the whole group of entries; a device that fails to write
  // it back says so here (101).
  if (e == dos::kOk) e = catalog.Sync();
  if (e != dos::kOk) {
    if (catalog.Seek(append.from) == dos::kOk) (void)catalog.Truncate();
    (void)catalog.Close();
  }
  return e;
}

// A save of another program's renamed in meanwhile took the catalog the
// text went to: 32, planned again over the new one.
CatalogResult CloseAppended(files::ByteFile& catalog, bool created) {
  if (!catalog.StillUnderItsName()) {
    (void)catalog.Close();
    return dos::kSharingViolation;
  }
  if (dos::Error c = catalog.Close()) return CatalogFailure(c);
  // A catalog made here is one more entry of the directory.
  if (created) {
    if (dos::Error d = file_ops::SyncDirectoryOf(kCatalogFile)) {
      return CatalogFailure(d);
    }
  }
  return dos::kOk;
}

}  // namespace

CatalogResult AppendToCatalog(std::string_view entries,
                              const std::optional<std::string>& line_end,
                              const files::FileIdentity* planned) {
  files::ByteFile catalog;
  bool created = false;
  if (CatalogResult opened = OpenToAppend(catalog, planned, created);
      !opened.ok()) {
    return opened;
  }
  // Filled in place it would stay in its maker's hands: a copy with the
  // entries goes in its place.
  if (file_ops::HeldByAnotherUser(catalog)) {
    (void)catalog.Close();  // nothing written
    return RewriteCatalog({}, entries, line_end, planned);
  }
  AppendNote append;
  if (dos::Error e = PlanAppend(catalog, entries, line_end, append)) {
    return CatalogFailure(e);
  }
  // However the append ends here, its note has done its work.
  struct NoteGoes {
    bool made;
    ~NoteGoes() {
      if (made) EraseAppendNote();
    }
  } note_goes{WriteAppendNote(append)};
  if (dos::Error e = WriteAppend(catalog, append)) return CatalogFailure(e);
  return CloseAppended(catalog, created);
}

}  // namespace catalog
