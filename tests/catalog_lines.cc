#include "tests/catalog_lines.h"

#include <limits>
#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catalog_result.h"
#include "catalog/catalog_rewrite.h"
#include "catalog/line_scan.h"
#include "platform/core/runtime.h"
#include "platform/fs/files.h"

namespace {

// The span of line `number` of the text; unset when the catalog cannot be
// read or has no such line.  `ended` tells whether it has its line end.
std::optional<catalog::CatalogSpan> SpanOfLine(CatalogLine number,
                                               bool* ended = nullptr) {
  files::ByteFile catalog;
  if (catalog.Open(catalog::kCatalogFile, files::Access::kRead,
                   catalog::kCatalogLinks) != dos::kOk) {
    return std::nullopt;
  }
  std::optional<catalog::CatalogSpan> found;
  bool ctrl_z = false;
  runtime::Check(catalog::ScanCatalogLines(
      catalog,
      [&](const catalog::CatalogLineSpan& line) {
        if (line.number != number) return true;
        found = catalog::CatalogSpan{line.start, line.end};
        if (ended != nullptr) *ended = line.has_line_end;
        return false;
      },
      ctrl_z));
  runtime::Check(catalog.Close());
  return found;
}

}  // namespace

CatalogLine FindCatalogLine(std::string_view name) {
  // No file has an empty name; it would match every line without a blank.
  if (name.empty()) return 0;
  files::ByteFile catalog;
  if (catalog.Open(catalog::kCatalogFile, files::Access::kRead,
                   catalog::kCatalogLinks) != dos::kOk) {
    return 0;
  }
  const std::string wanted = catalog::UpCaseName(name);
  CatalogLine found = 0;
  bool ctrl_z = false;
  runtime::Check(catalog::ScanCatalogLines(
      catalog,
      [&](const catalog::CatalogLineSpan& line) {
        if (line.first_word.size() != wanted.size() ||
            catalog::UpCaseName(line.first_word) != wanted) {
          return true;
        }
        found = line.number;
        return false;
      },
      ctrl_z));
  runtime::Check(catalog.Close());
  return found;
}

void RemoveCatalogLine(CatalogLine line) {
  if (line == 0) return;  // there is no line 0, and nothing to remove
  std::optional<catalog::CatalogSpan> span = SpanOfLine(line);
  if (!span) {
    // Nothing to remove; but a catalog that cannot be opened for the
    // removal ends the program as the removal would.
    files::ByteFile catalog;
    if (dos::Error err =
            catalog.Open(catalog::kCatalogFile, files::Access::kReadWrite,
                         catalog::kCatalogLinks)) {
      catalog::EndOnCatalogFailure(
          {err, catalog::CatalogResult::Ending::kNoCatalog});
    }
    runtime::Check(catalog.Close());
    return;
  }
  catalog::EndOnCatalogFailure(catalog::RewriteCatalog({*span}, {}));
}

std::uint16_t FindEntryLine(std::string_view name) {
  // A line past the 16-bit range has no number here.
  CatalogLine line = FindCatalogLine(name);
  return line <= std::numeric_limits<std::uint16_t>::max()
             ? static_cast<std::uint16_t>(line)
             : 0;
}

std::int32_t LineOffset(std::uint16_t line) {
  if (line <= 1) return 0;
  // Line n starts where line n-1 ends, if that has its line end.
  bool ended = false;
  std::optional<catalog::CatalogSpan> before = SpanOfLine(line - 1u, &ended);
  // An offset past 32 bits has no value here.
  if (!before || !ended ||
      before->end > std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  return static_cast<std::int32_t>(before->end);
}

void DeleteLine(std::uint16_t line) { RemoveCatalogLine(line); }
