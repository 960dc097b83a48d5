#pragma once
// What a ZIP's central directory or ARJ's file headers say of FILE_ID.DIZ,
// to hold an archiver's word against (one that could not write the member
// may still report success).  The member: a regular file at the top, any
// letter case; the exact spelling first, else the first in byte order; of
// one name the last (unzip -o and arj -y write each over the one before).

#include <cstdint>
#include <optional>

#include "platform/fs/files.h"

namespace archive {

/// The archive formats the batch knows, by the file's extension
/// (extract.h ArchiveKind); Library: those it reads itself
/// (library_formats.h), which have no index here.
enum class ArchiveType : std::uint8_t {
  Zip = 1,
  Arj = 2,
  Other = 3,
  Library = 4
};

struct DizMember {
  std::uint64_t size = 0;  // its bytes once extracted
  bool encrypted = false;
};

struct MemberIndex {
  /// The directory was read: a ZIP's end record and central directory, or
  /// every ARJ header (ZIP64's records too, as zip writes them).  Otherwise
  /// nothing below is known (a damaged archive, a self-extracting ARJ) and
  /// the archiver's word stands, within its file size limit.
  bool known = false;
  /// Members of any kind in the archive.
  std::uint64_t members = 0;
  std::optional<DizMember> diz;
  /// The bytes of every such member, of every spelling: what the archiver
  /// writes.
  std::uint64_t diz_bytes = 0;
};

/// Reads the index of the archive `archive` of kind `kind` (ZIP or ARJ),
/// just opened for reading, at the size its open found.  Only reads; the
/// file's position is left anywhere.
MemberIndex ReadMemberIndex(files::ByteFile& archive, ArchiveType kind);

/// The most FILE_ID.DIZ bytes an archive may hold, every spelling counted
/// (the archiver writes each), for them to be extracted.  A description of
/// 19 lines of 40 columns takes under 1 KiB; a member of more is no
/// description, and one of gigabytes is a bomb meant to fill the disk.
inline constexpr std::uint64_t kMaxDizBytes = std::uint64_t{1} << 20;

/// True when the archive's own directory says its FILE_ID.DIZ members come
/// to more than kMaxDizBytes: no archiver is run for it.
bool DizOverBound(const MemberIndex& index);

/// The most the archiver run for the archive may write of FILE_ID.DIZ:
/// what its directory says, kMaxDizBytes when that is not known, nothing
/// when no archiver runs for it.
std::uint64_t DizBytesToWrite(const MemberIndex& index);

}  // namespace archive
