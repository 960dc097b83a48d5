#include "archive/member_index.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/core/dos_text.h"

namespace archive {

namespace {

// A directory larger than this is not read: no archive of FILE_ID.DIZ
// descriptions has one, and an uploaded one should not cost memory.
constexpr std::uint64_t kMaxDirectory = 16u << 20;
// The ZIP end record is the last 22 bytes but a comment of up to 65535.
constexpr std::size_t kZipEndRecord = 22;
constexpr std::size_t kZipEndSearch = kZipEndRecord + 65535;
constexpr std::size_t kZipDirectoryEntry = 46;
// ZIP64: the end record as zip writes it (no data of its own) and its
// locator.
constexpr std::size_t kZip64EndRecord = 56;
constexpr std::size_t kZip64Locator = 20;
// ARJ: every header starts with 60h EAh and the size of its basic part.
constexpr std::size_t kArjBasicMin = 30;
constexpr std::size_t kArjBasicMax = 2600;
constexpr std::uint8_t kArjGarbled = 0x01;
constexpr std::uint8_t kArjBinary = 0;
constexpr std::uint8_t kArjText = 1;

bool ReadAt(files::ByteFile& file, std::int64_t at, std::size_t count,
            std::string& out) {
  out.resize(count);
  std::size_t got = 0;
  if (file.Seek(at) != dos::kOk ||
      file.Read(out.data(), count, got) != dos::kOk || got != count) {
    return false;
  }
  return true;
}

std::uint32_t Le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::uint64_t Le64(std::string_view bytes, std::size_t at) {
  return std::uint64_t{Le(bytes, at, 4)} | std::uint64_t{Le(bytes, at + 4, 4)}
                                               << 32;
}

// A size of FFFFFFFFh in a ZIP directory entry stands for the 64-bit one
// in the entry's ZIP64 extra field (tag 1), which holds the uncompressed
// size first when that is the one marked.  Without the field it stays
// FFFFFFFFh, which is over every bound.
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint32_t kZip64ExtraTag = 1;

std::uint64_t Zip64Size(std::string_view extra) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint32_t tag = Le(extra, at, 2);
    const std::size_t length = Le(extra, at + 2, 2);
    if (at + 4 + length > extra.size()) break;
    if (tag == kZip64ExtraTag && length >= 8) return Le64(extra, at + 4);
    at += 4 + length;
  }
  return kZip64Marker;
}

bool IsDizName(std::string_view name) {
  constexpr std::string_view kDiz = "FILE_ID.DIZ";
  if (name.size() != kDiz.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (dos_text::UpCaseAscii(name[i]) != kDiz[i]) return false;
  }
  return true;
}

// Keeps the member the batch reads back: the exact spelling first, then
// the first in byte order; of one name, the later one.
class DizChoice {
 public:
  void Offer(std::string_view name, const DizMember& member) {
    if (!IsDizName(name)) return;
    // Saturated: sizes an archive made up must not wrap round to little.
    bytes_ = member.size > kNoMore - bytes_ ? kNoMore : bytes_ + member.size;
    if (chosen_ && !Better(name)) return;
    name_ = std::string(name);
    chosen_ = member;
  }
  const std::optional<DizMember>& Chosen() const { return chosen_; }
  std::uint64_t Bytes() const { return bytes_; }

 private:
  static constexpr std::uint64_t kNoMore = ~std::uint64_t{0};
  bool Better(std::string_view name) const {
    if (name == name_) return true;  // written over the earlier one
    if (name_ == "FILE_ID.DIZ") return false;
    return name == "FILE_ID.DIZ" || name < name_;
  }
  std::string name_;
  std::optional<DizMember> chosen_;
  std::uint64_t bytes_ = 0;
};

// Where a ZIP's central directory is, by its end record.
struct ZipDirectory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::int64_t end_at = 0;  // its end, in the file
};

// ZIP64's end record and its locator stand in front of the end record.
bool HasZip64End(const std::string& bytes, std::size_t end) {
  return end >= kZip64Locator + kZip64EndRecord &&
         bytes.compare(end - kZip64Locator, 4, "PK\x06\x07") == 0 &&
         bytes.compare(end - kZip64Locator - kZip64EndRecord, 4,
                       "PK\x06\x06") == 0;
}

bool FindZipDirectory(files::ByteFile& zip, std::int64_t size,
                      ZipDirectory& found) {
  if (size < static_cast<std::int64_t>(kZipEndRecord)) return false;
  const std::size_t tail = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(kZipEndSearch)));
  std::string bytes;
  if (!ReadAt(zip, size - static_cast<std::int64_t>(tail), tail, bytes)) {
    return false;
  }
  const std::size_t end = bytes.rfind(std::string_view("PK\x05\x06", 4));
  if (end == std::string::npos || end + kZipEndRecord > bytes.size()) {
    return false;
  }
  found.entries = Le(bytes, end + 10, 2);
  found.size = Le(bytes, end + 12, 4);
  // The directory ends where the end record starts (also after bytes put
  // in front of the archive, as a self-extracting one has), or in a ZIP64
  // archive (zip makes one for a member of 4 GiB) where ZIP64's end record
  // starts, which holds the counts in 64 bits.
  std::size_t dir_end = end;
  if (HasZip64End(bytes, end)) {
    dir_end = end - kZip64Locator - kZip64EndRecord;
    found.entries = Le64(bytes, dir_end + 32);
    found.size = Le64(bytes, dir_end + 40);
  } else if (found.entries == 0xFFFF || found.size == 0xFFFFFFFF) {
    return false;  // a ZIP64 end record not where zip puts it
  }
  if (found.size > kMaxDirectory) return false;  // out of all measure
  found.end_at = size - static_cast<std::int64_t>(tail) +
                 static_cast<std::int64_t>(dir_end);
  return static_cast<std::int64_t>(found.size) <= found.end_at;
}

// Offers the directory entry at `at` to `choice` and moves `at` to the
// next; false for a damaged entry.
bool OfferZipEntry(std::string_view dir, std::size_t& at, DizChoice& choice) {
  if (at + kZipDirectoryEntry > dir.size() ||
      dir.compare(at, 4, std::string_view("PK\x01\x02", 4)) != 0) {
    return false;
  }
  const std::uint32_t made_by = Le(dir, at + 4, 2) >> 8;
  const std::uint32_t flags = Le(dir, at + 8, 2);
  const std::uint32_t length = Le(dir, at + 28, 2);
  const std::size_t next = at + kZipDirectoryEntry + length +
                           Le(dir, at + 30, 2) + Le(dir, at + 32, 2);
  if (next > dir.size()) return false;
  const std::uint32_t unix_type = (Le(dir, at + 38, 4) >> 16) & 0170000;
  constexpr std::uint32_t kUnixHost = 3;
  constexpr std::uint32_t kRegular = 0100000;
  const bool regular =
      made_by != kUnixHost || unix_type == 0 || unix_type == kRegular;
  if (regular) {
    const std::string_view entry = dir.substr(at, next - at);
    std::uint64_t extracted = Le(dir, at + 24, 4);
    if (extracted == kZip64Marker) {
      extracted = Zip64Size(
          entry.substr(kZipDirectoryEntry + length, Le(dir, at + 30, 2)));
    }
    choice.Offer(entry.substr(kZipDirectoryEntry, length),
                 {.size = extracted, .encrypted = (flags & 1) != 0});
  }
  at = next;
  return true;
}

MemberIndex ReadZipIndex(files::ByteFile& zip, std::int64_t size) {
  MemberIndex index;
  ZipDirectory found;
  if (!FindZipDirectory(zip, size, found)) return index;
  std::string dir;
  if (!ReadAt(zip, found.end_at - static_cast<std::int64_t>(found.size),
              found.size, dir)) {
    return index;
  }
  DizChoice choice;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < found.entries; ++i) {
    if (!OfferZipEntry(dir, at, choice)) return index;
  }
  index.known = true;
  index.members = found.entries;
  index.diz = choice.Chosen();
  index.diz_bytes = choice.Bytes();
  return index;
}

// Moves `next` past the CRC of a basic header that ends there and the
// extended headers after it (each a size, the bytes and a CRC) up to one
// of size 0; false when one cannot be read.
bool SkipArjExtended(files::ByteFile& arj, std::int64_t& next) {
  next += 4;
  for (;;) {
    std::string ext_size;
    if (!ReadAt(arj, next, 2, ext_size)) return false;
    next += 2;
    const std::uint32_t extended = Le(ext_size, 0, 2);
    if (extended == 0) return true;
    next += extended + 4;
  }
}

// Counts the member of a file header's basic part and offers it to
// `choice`; moves `next` past its data.  False for a damaged header.
bool OfferArjMember(std::string_view basic, std::int64_t& next,
                    MemberIndex& index, DizChoice& choice) {
  const std::size_t first = static_cast<unsigned char>(basic[0]);
  if (first > basic.size()) return false;
  const std::uint32_t compressed = Le(basic, 12, 4);
  const std::uint8_t type = static_cast<std::uint8_t>(basic[6]);
  std::string_view name = basic.substr(first);
  name = name.substr(0, name.find('\0'));
  ++index.members;
  if (type == kArjBinary || type == kArjText) {
    const bool top = name.find_first_of("/\\") == std::string_view::npos;
    if (top) {
      choice.Offer(name, {.size = Le(basic, 16, 4),
                          .encrypted = (basic[4] & kArjGarbled) != 0});
    }
  }
  next += compressed;
  return true;
}

MemberIndex ReadArjIndex(files::ByteFile& arj, std::int64_t size) {
  MemberIndex index;
  DizChoice choice;
  std::int64_t at = 0;
  std::string head;
  std::string basic;
  for (bool main_header = true;; main_header = false) {
    if (!ReadAt(arj, at, 4, head) || head[0] != '\x60' || head[1] != '\xEA') {
      return index;
    }
    const std::size_t basic_size = Le(head, 2, 2);
    if (basic_size == 0) break;  // the end of the archive
    if (basic_size < kArjBasicMin || basic_size > kArjBasicMax ||
        !ReadAt(arj, at + 4, basic_size, basic)) {
      return index;
    }
    std::int64_t next = at + 4 + static_cast<std::int64_t>(basic_size);
    if (!SkipArjExtended(arj, next)) return index;
    if (!main_header && !OfferArjMember(basic, next, index, choice)) {
      return index;
    }
    if (next > size) return index;
    at = next;
  }
  index.known = true;
  index.diz = choice.Chosen();
  index.diz_bytes = choice.Bytes();
  return index;
}

}  // namespace

bool DizOverBound(const MemberIndex& index) {
  return index.known && index.diz_bytes > kMaxDizBytes;
}

std::uint64_t DizBytesToWrite(const MemberIndex& index) {
  if (!index.known) return kMaxDizBytes;
  return DizOverBound(index) ? 0 : index.diz_bytes;
}

MemberIndex ReadMemberIndex(files::ByteFile& archive, ArchiveType kind) {
  // Read at once after the open, which found its size.
  if (!archive.IsOpen()) return {};
  const std::int64_t size = archive.OpenedAs().size;
  switch (kind) {
    case ArchiveType::Zip:
      return ReadZipIndex(archive, size);
    case ArchiveType::Arj:
      return ReadArjIndex(archive, size);
    case ArchiveType::Other:
    case ArchiveType::Library:
      break;
  }
  return {};
}

}  // namespace archive
