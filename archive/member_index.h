#pragma once
// What an archive's own directory says of its FILE_ID.DIZ: the ZIP central
// directory, or ARJ's chain of file headers, read from the open archive.
// The batch holds an archiver's word against it: an archiver that could
// not write the member (a full disk, no inodes) may still report success,
// or report "nothing found" where the archive holds one.
//
// The member counts as the batch reads it back: a regular file (not a
// directory, link or special file) at the archive's top level named
// FILE_ID.DIZ in any letter case; among several, the exact spelling first,
// otherwise the first in byte order, and of one name the last (unzip -o and
// arj -y write each over the one before).

#include <cstdint>
#include <optional>

#include "platform/fs/files.h"

/// The archive formats the batch knows, by the file's extension
/// (extract.h ArchiveKind).
enum class ArchiveType : std::uint8_t { Zip = 1, Arj = 2, Other = 3 };

struct DizMember {
  std::uint64_t size = 0;  // its bytes once extracted
  bool encrypted = false;
};

struct MemberIndex {
  /// The directory was read: a ZIP's end record and central directory, or
  /// every ARJ header.  Otherwise nothing below is known (a damaged
  /// archive, ZIP64, a self-extracting ARJ) and the archiver's word stands.
  bool known = false;
  /// Members of any kind in the archive.
  std::uint64_t members = 0;
  std::optional<DizMember> diz;
  /// The bytes of every such member, of every spelling: what the archiver
  /// writes.
  std::uint64_t diz_bytes = 0;
};

/// Reads the index of the open archive `archive` of kind `kind` (ZIP or
/// ARJ).  Only reads; the file's position is left anywhere.
MemberIndex ReadMemberIndex(files::ByteFile& archive, ArchiveType kind);
