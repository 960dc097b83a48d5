#pragma once
// What the batch and its reader of libarchive's formats agree on
// (notepull-reader, tools/notepull_reader.cc).  The reader reads the one
// format it is named, hands back the member's bytes (platform/proc/reply.h)
// and ends with a PKUNZIP code, so that its run is judged as an archiver's.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

enum class LibraryFormat : std::uint8_t {
  kLzh,     // .LZH, .LHA
  kRar,     // .RAR: RAR 4 and RAR 5
  kSevenZ,  // .7Z
  kCab,     // .CAB
  kTar,     // .TAR
  kTarGz,   // .TGZ, .TAR.GZ
  kTarBz2,  // .TBZ, .TBZ2, .TAR.BZ2
  kTarXz,   // .TXZ, .TAR.XZ
};

/// The format of the file `name` by its ending, ASCII case ignored (the
/// longest ending first: .TAR.GZ before .GZ); none for any other name.
std::optional<LibraryFormat> LibraryFormatOf(std::string_view name);

/// The word that names a format on the reader's command line ("lzh",
/// "tar.gz", ...), and back.
std::string_view FormatWord(LibraryFormat format);
std::optional<LibraryFormat> FormatOfWord(std::string_view word);

/// The reader's command tail for the archive `name` of `format`: the
/// format's word, then the name, which it only shows (it reads the
/// archive it is handed as its descriptor 3).
std::string ReaderTail(LibraryFormat format, std::string_view name);

/// The reader's program file, found beside the program's own.
inline constexpr std::string_view kReaderProgram = "notepull-reader";

/// The reader's exit codes: PKUNZIP's, as the batch logs them.
inline constexpr std::uint8_t kReaderDescribed = 0;  // the member's bytes
/// "CRC, -AV or Unknown Compression Scheme.": the member is encrypted, or
/// its data cannot be read (a method not known, a CRC error).
inline constexpr std::uint8_t kReaderUnknownMethod = 1;
/// "Error in ZIP File.": no archive of the format, a damaged or truncated
/// one, or a FILE_ID.DIZ over the bound (member_index.h kMaxDizBytes).
inline constexpr std::uint8_t kReaderDamaged = 3;
inline constexpr std::uint8_t kReaderNoMemory = 4;   // "Insufficent Memory."
inline constexpr std::uint8_t kReaderNoMember = 11;  // no FILE_ID.DIZ

/// Picks the archive's FILE_ID.DIZ among its entries as they come, by the
/// rule of member_index.h: a regular file at the archive's top level (a
/// leading "./" is the top level too) named FILE_ID.DIZ in any letter
/// case; among several, the exact spelling first, otherwise the first in
/// byte order, and of one name the last.
class DizChoice {
 public:
  /// True when the entry at `path` is, as far as the archive has come,
  /// the member to take (it replaces the one taken before).
  bool Offer(std::string_view path, bool regular_file);
  /// A member was offered and taken.
  bool Found() const { return found_; }

 private:
  bool found_ = false;
  std::string best_;  // its name, as stored
};

/// What RAR 5's own headers say of encryption, which libarchive 3.6 does
/// not report for a file (it hands the encrypted bytes out as the data):
/// the headers themselves are encrypted, or the names of the files whose
/// data is.
struct Rar5Encryption {
  bool headers = false;
  std::vector<std::string> files;
};
/// Walks the blocks of the RAR 5 archive that `read_at` reads (from a
/// position, at most a count of bytes, into the string: fewer at the
/// file's end; false on an error), as far as they can be read.
using ReadAt = std::function<bool(std::uint64_t at, std::size_t count,
                                  std::string& bytes)>;
Rar5Encryption ScanRar5Encryption(const ReadAt& read_at);

}  // namespace archive
