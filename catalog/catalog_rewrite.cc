#include "catalog/catalog_rewrite.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "catalog/append_rule.h"
#include "platform/core/dos_text.h"
#include "platform/fs/file_ops.h"

namespace catalog {

namespace {

// The rewrite copies in large blocks: it moves the whole catalog.
constexpr std::size_t kCopyBlock = 64 * 1024;

// Opens the catalog the copy is made from; 32 when it is not the one the
// caller planned over (the offsets are that one's).
CatalogResult OpenSource(files::ByteFile& source,
                         const files::FileIdentity* planned) {
  const dos::Error err =
      source.Open(kCatalogFile, files::Access::kReadWrite, kCatalogLinks);
  if (err == dos::kOk) {
    if (planned != nullptr && !AsPlanned(source, *planned)) {
      return dos::kSharingViolation;
    }
    return dos::kOk;
  }
  if (err == dos::kFileNotFound && planned != nullptr &&
      !(*planned == files::FileIdentity{})) {
    return dos::kSharingViolation;  // gone since the caller read it
  }
  // A catalog that is there but refused for writing (read-only, a link
  // not followed) is that refusal, and nothing else: it was found.
  if (err != dos::kFileNotFound) return CatalogFailure(err);
  return {err, CatalogResult::Ending::kNoCatalog};
}

// Something in the copy's place is what a killed run left behind (the
// batch holds the directory's lock, so no other run is writing it): it is
// erased, a link planted there as a link, and the copy made again.  The
// erase waits for a failed create, since erasing a name that is not there
// reads the whole directory for its other spellings.
CatalogResult MakeCopy(files::ByteFile& target) {
  const files::CreateOptions fresh = {.as_spelt = true, .exclusive = true};
  dos::Error made = target.Create(kCatalogTempFile, fresh);
  if (made != dos::kOk) {
    (void)file_ops::Erase(kCatalogTempFile);  // a failure shows in the Create
    made = target.Create(kCatalogTempFile, fresh);
  }
  if (made != dos::kOk) return {made, CatalogResult::Ending::kNoTemporaryFile};
  return dos::kOk;
}

// A copy that is not put in place goes, on every way out (a run-time error
// raised on the way included); its close and erase cannot lose anything of
// the catalog.
struct CopyGoes {
  files::ByteFile& target;
  bool in_place = false;
  ~CopyGoes() {
    if (in_place) return;
    if (target.IsOpen()) (void)target.Close();
    (void)file_ops::Erase(kCatalogTempFile);
  }
};

std::int64_t SizeWithout(std::int64_t size,
                         const std::vector<CatalogSpan>& removals) {
  std::int64_t left = size;
  for (const CatalogSpan& cut : removals) {
    left -= std::min(cut.end, size) - std::min(cut.start, size);
  }
  return left;
}

// Writes the copy: the bytes kept, and the entries.  The text ends at its
// first Ctrl-Z; one before the copy's last 128 bytes (where the append rule
// would not find it) keeps what follows it, and the entries go in before
// it, where every reader of the text sees them; otherwise they go at the
// end by the append rule.
class CopyWriter {
 public:
  CopyWriter(files::ByteFile& target, std::string_view entries,
             const std::optional<std::string>& line_end, std::int64_t size)
      : target_(target), entries_(entries), line_end_(line_end), size_(size) {}

  dos::Error Put(const char* bytes, std::size_t count) {
    if (count == 0) return dos::kOk;
    const std::size_t before_z = BeforeCtrlZ(bytes, count);
    if (dos::Error e = target_.Write(bytes, before_z)) return e;
    written_ += static_cast<std::int64_t>(before_z);
    if (before_z > 0) last_written_ = bytes[before_z - 1];
    if (before_z == count) return dos::kOk;
    return InsertBefore(bytes + before_z, count - before_z);
  }

  // The entries at the end unless they went in before a Ctrl-Z; the copy
  // on the disk and closed.
  dos::Error Finish() {
    dos::Error e = dos::kOk;
    if (!entries_.empty() && !inserted_) e = AppendAtEnd();
    if (e == dos::kOk) e = target_.Sync();
    if (e == dos::kOk) e = target_.Close();
    return e;
  }

 private:
  // How many of the bytes go before the entries: all but from the text's
  // first Ctrl-Z, when that is the one the entries go in front of.
  std::size_t BeforeCtrlZ(const char* bytes, std::size_t count) {
    if (ctrl_z_seen_ || entries_.empty()) return count;
    const void* z = std::memchr(bytes, dos_text::kCtrlZ, count);
    if (z == nullptr) return count;
    ctrl_z_seen_ = true;
    const auto before_z =
        static_cast<std::size_t>(static_cast<const char*>(z) - bytes);
    if (written_ + static_cast<std::int64_t>(before_z) >=
        size_ - dos_text::kAppendTail) {
      return count;  // in the last 128 bytes: the append rule's
    }
    return before_z;
  }

  dos::Error InsertBefore(const char* rest, std::size_t count) {
    std::string text;
    if (line_end_) {
      text = *line_end_;
    } else if (written_ > 0) {
      text = LineEndAfter(last_written_);
    }
    text.append(entries_);
    if (dos::Error e = target_.Write(text.data(), text.size())) return e;
    inserted_ = true;
    if (dos::Error e = target_.Write(rest, count)) return e;
    written_ += static_cast<std::int64_t>(text.size() + count);
    return dos::kOk;
  }

  dos::Error AppendAtEnd() {
    std::int64_t end = written_;
    std::string text;
    dos::Error e = dos::kOk;
    if (line_end_) {
      text = *line_end_;
    } else {
      e = AppendPoint(target_, written_, end, text);
    }
    if (e == dos::kOk && end < written_) {
      e = target_.Seek(end);
      if (e == dos::kOk) e = target_.Truncate();
    }
    text.append(entries_);
    if (e == dos::kOk) e = target_.Seek(end);
    if (e == dos::kOk) e = target_.Write(text.data(), text.size());
    return e;
  }

  files::ByteFile& target_;
  std::string_view entries_;
  const std::optional<std::string>& line_end_;
  std::int64_t size_;  // the copy's size without the entries
  std::int64_t written_ = 0;
  bool ctrl_z_seen_ = false;
  bool inserted_ = false;
  char last_written_ = 0;
};

// Puts the bytes [pos, end) of a block that no removal covers;
// `next_removal` is the first removal that may still cover some.
dos::Error PutKept(CopyWriter& copy, const char* block, std::int64_t pos,
                   std::int64_t end, const std::vector<CatalogSpan>& removals,
                   std::size_t& next_removal) {
  std::int64_t at = pos;
  while (at < end) {
    while (next_removal < removals.size() && removals[next_removal].end <= at) {
      ++next_removal;
    }
    std::int64_t stop = end;
    if (next_removal < removals.size()) {
      const CatalogSpan& cut = removals[next_removal];
      if (cut.start <= at) {
        at = std::min(end, cut.end);
        continue;
      }
      stop = std::min(stop, cut.start);
    }
    if (dos::Error e =
            copy.Put(block + (at - pos), static_cast<std::size_t>(stop - at))) {
      return e;
    }
    at = stop;
  }
  return dos::kOk;
}

dos::Error CopyWithout(files::ByteFile& source,
                       const std::vector<CatalogSpan>& removals,
                       CopyWriter& copy) {
  std::vector<char> block(kCopyBlock);
  std::size_t next_removal = 0;
  std::int64_t pos = 0;
  for (;;) {
    std::size_t got = 0;
    if (dos::Error e = source.Read(block.data(), block.size(), got)) return e;
    if (got == 0) return dos::kOk;
    const std::int64_t block_end = pos + static_cast<std::int64_t>(got);
    if (dos::Error e = PutKept(copy, block.data(), pos, block_end, removals,
                               next_removal)) {
      return e;
    }
    pos = block_end;
  }
}

// The catalog must still be the file the copy was made from: another
// program that saved it meanwhile has its own save kept (32), and the
// caller plans again over it.
CatalogResult PutInPlace(files::ByteFile& source, CopyGoes& copy_goes) {
  files::FileIdentity read{};
  if (dos::Error i = source.Identity(read)) return CatalogFailure(i);
  if (dos::Error c = source.Close()) return CatalogFailure(c);
  if (dos::Error err =
          file_ops::Replace(kCatalogTempFile, kCatalogFile, &read)) {
    if (err == dos::kSharingViolation) return err;  // the copy goes
    // In place, but its directory may not be on the disk.
    if (err == dos::kDiskWriteError) {
      copy_goes.in_place = true;
      return CatalogFailure(err);
    }
    return {err, CatalogResult::Ending::kNotReplaced};  // the copy goes
  }
  copy_goes.in_place = true;
  return dos::kOk;
}

}  // namespace

CatalogResult RewriteCatalog(const std::vector<CatalogSpan>& removals,
                             std::string_view entries,
                             const std::optional<std::string>& line_end,
                             const files::FileIdentity* planned) {
  files::ByteFile source;
  if (CatalogResult opened = OpenSource(source, planned); !opened.ok()) {
    return opened;
  }
  // The source goes with its ByteFile on every way out: opened only to be
  // read, nothing to lose.
  files::ByteFile target;
  if (CatalogResult made = MakeCopy(target); !made.ok()) return made;
  CopyGoes copy_goes{target};
  // A catalog with holes would be written out whole: one of a few bytes
  // standing for gigabytes would fill the disk.
  if (dos::Error e = RefuseSparse(source)) return CatalogFailure(e);
  std::int64_t source_size = 0;
  if (dos::Error e = source.Size(source_size)) return CatalogFailure(e);
  CopyWriter copy(target, entries, line_end,
                  SizeWithout(source_size, removals));
  if (dos::Error e = CopyWithout(source, removals, copy)) {
    return CatalogFailure(e);
  }
  if (dos::Error e = copy.Finish()) return CatalogFailure(e);
  return PutInPlace(source, copy_goes);
}

}  // namespace catalog
