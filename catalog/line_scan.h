#pragma once
// The lines of DESCRIPT.ION as every catalog routine counts them: a line
// ends at CR LF, a bare LF or a bare CR (catalogs edited on Linux or old
// Macs), its line end its own; the text ends at the first Ctrl-Z.  Lookup
// and removal share this one reading, so the line a name is found on is
// the line that is cut.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fs/files.h"

namespace catalog {

/// The name a line's entry is for, from its first 255 characters: what
/// stands before the first blank, or between double quotes followed by a
/// blank (`"MY GAME.ZIP" text`, as 4DOS 7, TCC and Double Commander write a
/// name with a blank).  Empty for no blank or an empty name.
std::string_view EntryName(std::string_view line);

/// A file's name as its entry begins with it: in double quotes when it
/// holds a blank, bare otherwise, so an 8.3 name is always bare.
std::string EntryNameField(std::string_view name);

/// Whether a file's name can stand as an entry's name, and why not.
enum class NameFit : std::uint8_t {
  kFits,
  /// A control character (below 20h, or 7Fh): CR and LF would end the
  /// line, and no reader takes the others for a name's.
  kControl,
  /// A double quote: no reader could tell where a quoted name ends.
  kQuote,
  /// The name and its blank do not fit the 255 characters of a line that
  /// DOS text reads, in which its entry would be looked for.
  kTooLong,
};
/// The bytes of a name are taken as they are: a name of 20h to 7Eh is
/// the same text in code page 437 and every other, and the bytes from 80h
/// on stand for themselves, as in an 8.3 name (a reader in the file
/// system's own encoding, Double Commander on Linux in UTF-8, finds the
/// file by them).
NameFit CatalogNameFit(std::string_view name);

/// One line of the text, as the scan reports it.
struct CatalogLineSpan {
  std::uint64_t number = 0;     // 1-based
  std::int64_t start = 0;       // offset of its first byte
  std::int64_t end = 0;         // offset after its line end (or the file's end)
  std::string_view first_word;  // valid during the callback only
  bool has_line_end = true;     // false for a last line without one
  char last_byte = 0;           // the line's last byte (its line end's)
};

/// Reads the open file from its start to the end of its text, calling
/// `line` for each line; `line` returns false to stop the scan.  Reports in
/// `ctrl_z` whether the file holds a Ctrl-Z (which ends the text), and in
/// `*ctrl_z_at` (when given) where the first one is.
[[nodiscard]] dos::Error ScanCatalogLines(
    files::ByteFile& file,
    const std::function<bool(const CatalogLineSpan&)>& line, bool& ctrl_z,
    std::int64_t* ctrl_z_at = nullptr);

}  // namespace catalog
