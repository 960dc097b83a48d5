#pragma once
// What committing a group of changes one after the other does to the
// catalog, worked out by one read of it.  A change: its name's first line
// (ignoring case) goes, and the new entry is appended as the last line.

#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_result.h"
#include "platform/fs/files.h"

namespace catalog {

/// One file's change: the name it is filed under and its whole new line,
/// CR LF included.
struct CatalogChange {
  std::string name;
  std::string entry;
};

struct Plan {
  std::vector<CatalogSpan> removals;  // lines that go, in file order
  std::string line_end;               // what the append rule puts first
  std::string appended;               // the entries that stay, in order
  bool exact = true;
  // The text ends at a Ctrl-Z before the file's last 128 bytes: the bytes
  // from there on are kept, and the entries go in before it, by a rewrite.
  bool ctrl_z_inside = false;
  // Each change finds its name's line on disk holding its new entry byte
  // for byte, and no line end is added: the catalog holds every file's new
  // entry already, only in other places than committing would put them.
  bool unchanged = false;
  // Committing leaves the file byte for byte as it is: unchanged, and the
  // lines go from the end of the file in the group's order, so they come
  // back where they were.
  bool same_bytes = false;
  // The catalog as the plan read it; all zero when there was none.
  files::FileIdentity read_as;
};

/// The plan of `changes`; not `exact` when a Ctrl-Z in the catalog lets
/// only change by change say what they do.
CatalogResult PlanChanges(const std::vector<CatalogChange>& changes,
                          Plan& plan);

}  // namespace catalog
