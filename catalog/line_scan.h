#pragma once
// The lines of DESCRIPT.ION as every catalog routine counts them.
//
// A line ends at CR LF, at a bare LF or at a bare CR (catalogs edited on
// Linux or on old Macs), and its line end belongs to it.  The text ends at
// the first Ctrl-Z: a line that starts there or later is not part of the
// text, and a line holding the Ctrl-Z is read only up to it.  A line's first
// word is what stands before its first blank among its first 255
// characters; without such a blank it is empty.  Lookup and removal share
// this one reading, so the line a name is found on is the line that is cut.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/fs/files.h"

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
