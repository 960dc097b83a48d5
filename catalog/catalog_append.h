#pragma once
// Entries appended to the catalog in one write.

#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog_result.h"
#include "platform/fs/files.h"

namespace catalog {

/// Appends `entries` by the append rule (or after `line_end`) in one
/// write, a missing catalog made; a write the disk cannot take is cut off
/// again.  Another user's catalog that must not be written in place is
/// rewritten instead, as the directory owner's.  Failures and `planned` as
/// RewriteCatalog's.
CatalogResult AppendToCatalog(
    std::string_view entries,
    const std::optional<std::string>& line_end = std::nullopt,
    const files::FileIdentity* planned = nullptr);

}  // namespace catalog
