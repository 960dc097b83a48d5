#pragma once
// The DOS append rule, as every write at the catalog's end follows it: a
// Ctrl-Z among the file's last 128 bytes cuts the file there, so that the
// new text takes its place; a last line without its line end gets one, so
// that the new text never merges into it.

#include <cstdint>
#include <string>

#include "platform/core/dos.h"
#include "platform/fs/files.h"

namespace catalog {

/// What goes in front of new text after a line whose last byte is `last`:
/// nothing after an LF, the LF after a CR, CR LF after anything else.
std::string LineEndAfter(char last);

/// Of the open `file` of `size` bytes: `end`, where new text goes, and
/// `prefix`, what goes in front of it.
[[nodiscard]] dos::Error AppendPoint(files::ByteFile& file, std::int64_t size,
                                     std::int64_t& end, std::string& prefix);

}  // namespace catalog
