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

namespace catalog {

/// The catalog without `removals` (in file order), `entries` appended by
/// the append rule or after `line_end`.  A failure leaves the catalog as it
/// was: kNoCatalog, kNoTemporaryFile, kNotReplaced (the rename), else the
/// run-time error (read-only: 5).  Another catalog in place of `planned`
/// (as the caller read it; all zero for none) is 32: the caller plans again.
CatalogResult RewriteCatalog(
    const std::vector<CatalogSpan>& removals, std::string_view entries,
    const std::optional<std::string>& line_end = std::nullopt,
    const files::FileIdentity* planned = nullptr);

}  // namespace catalog
