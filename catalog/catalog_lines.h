#pragma once
// Catalog line numbers without the 16-bit limit.
//
// FindEntryLine and DeleteLine carry 16-bit line numbers, which name only
// the first 65535 lines; a catalog may grow well past that (a 10 MB catalog
// of default entries holds some 150000 lines), and a number that wrapped
// around would name another file's line.  The entry writer therefore finds
// and removes an old entry through these, which count as far as the file
// goes and behave as FindEntryLine and DeleteLine otherwise.

#include <cstdint>
#include <string_view>

using CatalogLine = std::uint64_t;

/// 1-based number of the first text-view line whose first word is `name`
/// (ignoring case as UpCaseName does); 0 when none or no catalog.
CatalogLine FindCatalogLine(std::string_view name);

/// Removes the line, with its line end, from DESCRIPT.ION.  The bytes from
/// the start of the byte-view line to its end are left out only when they
/// are exactly the text-view line of that number; otherwise (a file on which
/// the two views number the lines differently, or no such line) the catalog
/// stays as it is.  The rewritten copy replaces the catalog in one atomic
/// step.  Ends the program on the failures of DeleteLine.
void RemoveCatalogLine(CatalogLine line);
