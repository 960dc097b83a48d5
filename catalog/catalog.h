#pragma once
// DESCRIPT.ION, the description catalog of the current directory: finding
// the line of a file name, removing lines and appending entries.
//
// A catalog entry is one line: the file name, one blank, the description.
// Lines end at CR LF, a bare LF or a bare CR, and the text ends at a Ctrl-Z
// (see line_scan.h); lookup and removal count lines alike.  The catalog is
// only ever changed in one step: a rewritten copy, DESCRIPT.@#!, renamed
// over it, or one write at its end.  A DESCRIPT.ION that is a symbolic link
// is followed only to a file in the same directory.
//
// The batch files its entries through catalog_changes.h, which plans each
// group of changes and commits it with RewriteCatalog or AppendToCatalog.
// FindEntryLine, LineOffset and DeleteLine are the same reading one line
// at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/core/dos.h"
#include "platform/core/runtime.h"
#include "platform/fs/files.h"

inline constexpr std::string_view kCatalogFile = "DESCRIPT.ION";
inline constexpr std::string_view kCatalogTempFile = "DESCRIPT.@#!";
/// How the catalog is opened: links only within its directory.
inline constexpr files::OpenOptions kCatalogLinks{
    .links = files::Links::kSameDirectory};

/// After a run killed while it appended to the catalog: cuts off the part of
/// the text it wrote, so the catalog holds each entry whole or not at all.
/// Only under the directory's batch lock.
void RepairInterruptedAppend();

/// 5 for a catalog with holes (a sparse file): one of a few bytes standing
/// for gigabytes, which a rewrite would write out whole and a plan would
/// read.  Such a catalog is refused, never read through nor rewritten.
[[nodiscard]] dos::Error RefuseSparse(files::ByteFile& catalog);

/// The catalog's upper-casing: ASCII letters and seven letters of code page
/// 437.
std::string UpCaseName(std::string_view text);
std::string FirstWord(std::string_view line);

/// Catalog line numbers, without the 16-bit limit of FindEntryLine.
using CatalogLine = std::uint64_t;
/// 1-based number of the first line whose first word is `name` (ignoring
/// case as UpCaseName does); 0 when none or no catalog.
CatalogLine FindCatalogLine(std::string_view name);

/// The names the catalog's text has entries for, upper-cased as lookups
/// compare them (each line's first word); empty without a readable
/// catalog.
std::unordered_set<std::string> NamesInCatalog();
/// Removes the line, with its line end, from DESCRIPT.ION by a rewrite
/// renamed over it; a line that does not exist leaves the catalog as it is.
/// Ends the program on the failures of DeleteLine.
void RemoveCatalogLine(CatalogLine line);

/// FindCatalogLine, 0 past line 65535.
std::uint16_t FindEntryLine(std::string_view name);
/// Byte offset of the start of the line; 0 for lines 0 and 1, without a
/// catalog, and for a line the file does not have.
std::int32_t LineOffset(std::uint16_t line);
/// RemoveCatalogLine.
void DeleteLine(std::uint16_t line);

/// Bytes [start, end) of the catalog: one line with its line end.
struct CatalogSpan {
  std::int64_t start;
  std::int64_t end;
};

/// Writes the catalog without `removals` (in file order) and with `entries`
/// appended by the append rule to DESCRIPT.@#!, and renames that over the
/// catalog.  The append rule: a Ctrl-Z among the last 128 bytes cuts the
/// file there; a last line without its line end gets one.
/// With `raise`, the failures end the program: "Description file not found
/// during DeleteLine." when the catalog cannot be opened for writing, "Error
/// creating temporary file. Program terminated." when the copy cannot be
/// made (both exit with the error's number), "DESCRIPT.ION cannot be
/// erased." and a key when the rename fails, a run-time error otherwise.
/// Without, the catalog stays as it was and the error is returned.
/// A `line_end` given is written in front of the entries in place of the
/// append rule (a caller that has worked out what the rule does).
[[nodiscard]] dos::Error RewriteCatalog(
    const std::vector<CatalogSpan>& removals, std::string_view entries,
    bool raise, const std::optional<std::string>& line_end = std::nullopt);
/// Appends `entries` to the catalog by the append rule (or after
/// `line_end`) in one write, creating a missing catalog.  A write the disk
/// cannot take is cut off again.  Failures as RewriteCatalog's run-time
/// errors.
[[nodiscard]] dos::Error AppendToCatalog(
    std::string_view entries, bool raise,
    const std::optional<std::string>& line_end = std::nullopt);

/// A failure of catalog work: raised as the run-time error at the caller's
/// place with `raise`, otherwise handed back.
[[nodiscard]] dos::Error CatalogFailure(
    dos::Error err, bool raise,
    runtime::SourcePlace where = runtime::SourcePlace::current());
