/*
 * Guards the catalog file around a batch and collects the names it has entries for. NamesInCatalog
 * feeds each line's first word, upper-cased, into a NameSet, which must be sealed before it is
 * searched. ReadyCatalogForBatch and HideCatalog act on the file by name, while RefuseSparse and
 * AsPlanned judge one already opened.
 */
#include "catalog/catalog.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "catalog/line_scan.h"
#include "platform/core/dos_text.h"
#include "platform/core/runtime.h"
#include "platform/fs/attributes.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/files.h"
#include "report/fatal.h"

namespace catalog {

namespace {

// Bytes of a catalog with no disk space behind them, past which it counts
// as sparse: a rewrite would write out what only its holes stand for.
constexpr std::int64_t kSparseSlack = 1 << 20;

}  // namespace

dos::Error RefuseSparse(files::ByteFile& catalog) {
  std::int64_t size = 0;
  std::int64_t allocated = 0;
  if (dos::Error e = catalog.Size(size)) return e;
  if (dos::Error e = catalog.AllocatedSize(allocated)) return e;
  // Both tests must hold: 10 MiB with 2 MiB allocated is refused, but 10 MiB with 6 MiB allocated
  // passes, since more than half is really there.
  return size - allocated > kSparseSlack && allocated < size / 2
             ? dos::kAccessDenied
             : dos::kOk;
}

std::string UpCaseName(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = dos_text::UpCaseNameChar(c);
  return out;
}

void ReadyCatalogForBatch() {
  using Kind = file_ops::EntryLook::Kind;
  const file_ops::EntryLook look = file_ops::Look(kCatalogFile);
  switch (look.kind) {
    case Kind::kDirectory:
    case Kind::kFifo:
    case Kind::kCharacterDevice:
    case Kind::kBlockDevice:
    case Kind::kSocket:
      report::FatalErrorLine(dos::kAccessDenied,
                             look.name + " is " +
                                 std::string(file_ops::KindText(look.kind)) +
                                 " of user " + file_ops::UserName(look.owner) +
                                 ": no catalog can be written here.");
    default:
      break;
  }
  // Best effort: where it cannot be done now, the first write does it.
  if (look.kind == Kind::kFile && look.another_users) {
    (void)file_ops::TakeOver(kCatalogFile, kCatalogTempFile);
  }
}

bool AsPlanned(const files::ByteFile& catalog,
               const files::FileIdentity& planned) {
  // An all-zero identity stands for a planned absence, so it matches only a catalog that is not
  // open; an identity that cannot be read matches nothing.
  const bool none_planned = planned == files::FileIdentity{};
  if (!catalog.IsOpen()) return none_planned;
  files::FileIdentity now;
  return !none_planned && catalog.Identity(now) == dos::kOk && now == planned;
}

void HideCatalog() {
  // Not checked: without a catalog there is nothing to hide, and a
  // read-only one stays as it is.
  (void)file_ops::TakeOver(kCatalogFile, kCatalogTempFile);
  (void)attributes::SetAttrUnlessReadOnly(kCatalogFile, attributes::kHidden);
}

void NameSet::insert(std::string_view name) {
  // The length is stored in a single byte, so 255 is the most it can hold.
  if (name.size() > 255) return;
  // Offsets stay valid when bytes_ grows and moves its storage; views into it would not.
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  bytes_.push_back(static_cast<char>(name.size()));
  bytes_.append(name);
}

std::string_view NameSet::At(std::uint32_t start) const {
  // Without the unsigned cast, a length over 127 could turn negative where char is signed.
  return std::string_view(bytes_).substr(
      start + 1, static_cast<unsigned char>(bytes_[start]));
}

void NameSet::Seal() {
  bytes_.shrink_to_fit();
  starts_.shrink_to_fit();
  // Only the offsets are sorted; the packed bytes stay put. The binary search in contains relies
  // on this order, and duplicate names remain, so size counts them too.
  std::sort(starts_.begin(), starts_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return At(a) < At(b); });
}

bool NameSet::contains(std::string_view name) const {
  const auto place =
      std::lower_bound(starts_.begin(), starts_.end(), name,
                       [this](std::uint32_t start, std::string_view key) {
                         return At(start) < key;
                       });
  // lower_bound gives the first name not less than the key, which may be a different one, hence
  // the comparison.
  return place != starts_.end() && At(*place) == name;
}

NameSet NamesInCatalog() {
  NameSet names;
  files::ByteFile catalog;
  if (catalog.Open(kCatalogFile, files::Access::kRead, kCatalogLinks) !=
      dos::kOk) {
    return names;
  }
  bool ctrl_z = false;
  runtime::Check(ScanCatalogLines(
      catalog,
      [&](const CatalogLineSpan& line) {
        // A line without a first word adds no name, and returning true keeps the scan going.
        if (!line.first_word.empty()) names.insert(UpCaseName(line.first_word));
        return true;
      },
      ctrl_z));
  runtime::Check(catalog.Close());
  names.Seal();
  return names;
}

}  // namespace catalog
