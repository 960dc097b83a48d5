#pragma once
// Writing a file's entry into DESCRIPT.ION: from a FILE_ID.DIZ an archiver
// extracted (its path given), or the default text the caller hands down
// (the configured one, in a batch).

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/files.h"

namespace catalog {

inline constexpr std::string_view kDizFile = "FILE_ID.DIZ";

/// Consumes FILE_ID.DIZ of the current directory into the file's entry, or
/// writes the default entry, with `default_text`, when there is none.
void ProcessDiz(std::string_view name, std::string_view default_text);
/// Opens the FILE_ID.DIZ at `path` for reading: a regular file with one
/// name, never through a link, and with `as` only one that user may read
/// (what an archiver run as that user left); false when there is none such.
bool OpenDiz(std::string_view path, files::TextFile& diz,
             std::optional<files::UserIds> as = std::nullopt);
/// The same for the FILE_ID.DIZ, in any letter case, of the directory held
/// open as `dir_fd`, reached through that descriptor.
bool OpenDizIn(int dir_fd, files::TextFile& diz,
               std::optional<files::UserIds> as = std::nullopt);
/// The file's entry from the FILE_ID.DIZ at `diz_path` (left in place), or
/// the default entry when it cannot be opened as a regular file (false).
bool RecordDizEntry(std::string_view name, std::string_view diz_path,
                    std::string_view default_text);
/// Replace the file's entry (catalog_changes.h) by one made from the open
/// FILE_ID.DIZ, read from where it stands, or by the default entry.
void ReplaceWithDizEntry(files::TextFile& diz, std::string_view name);
void ReplaceWithDefaultEntry(std::string_view name,
                             std::string_view default_text);
/// The same from FILE_ID.DIZ's bytes in memory (as the program's own
/// reader hands them back), read by the same rules as the file.
void ReplaceWithDizText(std::string_view text, std::string_view name);

/// The entries themselves: the name (line_scan.h EntryNameField: in double
/// quotes when it holds a blank), a blank, then 40 characters for each
/// of the first 19 lines of FILE_ID.DIZ (blanks as character 255, escape
/// sequences removed first), or the default text; CR LF.
std::string DizEntry(files::TextFile& diz, std::string_view name);
std::string DizEntry(std::string_view text, std::string_view name);
std::string DefaultEntry(std::string_view name, std::string_view default_text);

/// `line`, one line of FILE_ID.DIZ as read, without its escape sequences:
/// they are commands to a terminal or ANSI.SYS (colours, a title, a key
/// redefined), never text of a listing.  Every other byte stays.  A
/// sequence the line's end cuts short ends there.
std::string WithoutEscapeSequences(std::string_view line);

}  // namespace catalog
