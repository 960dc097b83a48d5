#pragma once
// The catalog read and cut one line at a time: finding a name's line,
// a line's offset, and removing one line by a rewrite.  The batch does
// neither (it files its entries through catalog_changes.h); the tests and
// benchmarks use these to check the line reading and the rewrite on their
// own, and to measure them.

#include <cstdint>
#include <string_view>

/// Catalog line numbers, without the 16-bit limit of FindEntryLine.
using CatalogLine = std::uint64_t;
/// 1-based number of the first line whose first word is `name` (ignoring
/// case as UpCaseName does); 0 when none or no catalog.
CatalogLine FindCatalogLine(std::string_view name);
/// Removes the line, with its line end, from DESCRIPT.ION by a rewrite
/// renamed over it (RewriteCatalog); a line that does not exist leaves the
/// catalog as it is.  Ends the program on the failures of a line removal
/// (EndOnCatalogFailure), a catalog that cannot be opened for writing too.
void RemoveCatalogLine(CatalogLine line);

/// FindCatalogLine, 0 past line 65535.
std::uint16_t FindEntryLine(std::string_view name);
/// Byte offset of the start of the line; 0 for lines 0 and 1, without a
/// catalog, and for a line the file does not have.
std::int32_t LineOffset(std::uint16_t line);
/// RemoveCatalogLine.
void DeleteLine(std::uint16_t line);
