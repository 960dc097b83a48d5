#pragma once
// DESCRIPT.ION of the current directory.  An entry is one line: the file
// name (in double quotes when it holds a blank), one blank, the
// description.  The catalog changes only in one step: a copy renamed over
// it (catalog_rewrite.h) or one write at its end (catalog_append.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dos.h"
#include "platform/fs/files.h"

namespace catalog {

inline constexpr std::string_view kCatalogFile = "DESCRIPT.ION";
inline constexpr std::string_view kCatalogTempFile = "DESCRIPT.@#!";
/// How the catalog is opened: a symbolic link is followed only to a file in
/// the same directory.
inline constexpr files::OpenOptions kCatalogLinks{
    .links = files::Links::kSameDirectory};

/// Bytes [start, end) of the catalog: one line with its line end.
struct CatalogSpan {
  std::int64_t start;
  std::int64_t end;
};

/// True when the open catalog (or, for an all-zero identity, its absence)
/// is the one the caller planned over.
bool AsPlanned(const files::ByteFile& catalog,
               const files::FileIdentity& planned);

/// 5 for a catalog with holes (a sparse file): one of a few bytes standing
/// for gigabytes, which a rewrite would write out whole and a plan would
/// read.  Such a catalog is refused, never read through nor rewritten.
[[nodiscard]] dos::Error RefuseSparse(files::ByteFile& catalog);

/// The catalog's upper-casing: ASCII letters and seven letters of code page
/// 437.
std::string UpCaseName(std::string_view text);

/// Names kept packed, each behind its length, and looked up through their
/// sorted places: some 16 bytes an 8.3 name, where a set of strings takes
/// some 70, for a catalog of any size.  Names over 255 bytes, which no
/// file's name can be, are not kept.
class NameSet {
 public:
  void insert(std::string_view name);
  /// Once every name is in: gives back the room left over and sorts.
  void Seal();
  bool contains(std::string_view name) const;
  std::size_t size() const { return starts_.size(); }

 private:
  std::string_view At(std::uint32_t start) const;

  std::string bytes_;
  std::vector<std::uint32_t> starts_;
};

/// The names the catalog's text has entries for, upper-cased as lookups
/// compare them (each line's first word); empty without a readable
/// catalog.
NameSet NamesInCatalog();

/// Before a batch's first archiver: a DESCRIPT.ION that is no file (a
/// directory, FIFO, device or socket) leaves no catalog to write, and ends
/// the program with 5 and a line that names it, its kind and its owner; one
/// of another user's that must not be written in place
/// (file_ops::HeldByAnotherUser) is put out of its maker's hands.
void ReadyCatalogForBatch();
/// A batch's last step: the catalog put out of another user's hands as
/// above, then given exactly the hidden attribute, unless it is read-only:
/// a read-only catalog keeps its mode and attributes as they are.
void HideCatalog();

}  // namespace catalog
