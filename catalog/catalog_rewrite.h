#pragma once
// The catalog rewritten through a copy, DESCRIPT.@#!, renamed over it: at
// every moment a whole catalog stands under its name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_result.h"
#include "platform/fs/files.h"

/// Writes the catalog without `removals` (in file order) and with `entries`
/// appended by the append rule (append_rule.h) to DESCRIPT.@#!, and renames
/// that over the catalog.  On a failure the catalog stays as it was and the
/// result says how the program ends for it: kNoCatalog when there is no
/// catalog, the run-time error when it cannot be opened for writing
/// (read-only: 5), kNoTemporaryFile when the copy cannot be made,
/// kNotReplaced when the rename fails, the run-time error otherwise.  A
/// `line_end` given is written in front of the entries in place of the
/// append rule (a caller that has worked out what the rule does).
/// `planned`, when given, is the catalog as the caller read it to work out
/// the change, all zero for none; another file or other bytes in its place
/// now is 32, nothing written, and the caller plans again.
CatalogResult RewriteCatalog(
    const std::vector<CatalogSpan>& removals, std::string_view entries,
    const std::optional<std::string>& line_end = std::nullopt,
    const files::FileIdentity* planned = nullptr);
