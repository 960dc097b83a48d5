#pragma once
// Entries appended to the catalog in one write.

#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog_result.h"
#include "platform/fs/files.h"

/// Appends `entries` to the catalog by the append rule (or after
/// `line_end`) in one write, creating a missing catalog.  A write the disk
/// cannot take is cut off again.  Failures as RewriteCatalog's run-time
/// errors.  A catalog of another user's that must not be written in place
/// (file_ops::HeldByAnotherUser) is rewritten instead, which puts a file of
/// the directory's owner in its place.  `planned` as for RewriteCatalog.
CatalogResult AppendToCatalog(
    std::string_view entries,
    const std::optional<std::string>& line_end = std::nullopt,
    const files::FileIdentity* planned = nullptr);
