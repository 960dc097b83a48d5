#pragma once
// How a file's new entry reaches DESCRIPT.ION: at once outside a batch; in
// a batch, in groups of one read and one write each, whose result is byte
// for byte what committing each change on its own leaves.  A group that
// cannot be carried that exactly (a Ctrl-Z) or fails goes change by change.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_result.h"
#include "catalog/change_plan.h"
#include "platform/core/dos.h"
#include "platform/fs/search.h"

namespace catalog {

/// Files `entry` for `name`: at once, or into the batch's pending group.
void ReplaceCatalogEntry(std::string_view name, std::string entry);

/// From now on changes wait in groups; every way out of the program
/// commits what waits.
void StartCatalogGroups();
/// The longest a pending group waits after the last commit ended.
inline constexpr std::chrono::seconds kLongestGroupWait{5};
/// How long after the last commit ended the pending group is due, for a
/// last commit that took `last_took`: twenty times that, at least 250 ms
/// and at most kLongestGroupWait.
std::chrono::steady_clock::duration GroupWait(
    std::chrono::steady_clock::duration last_took);
/// Commits the pending group when it is due (GroupWait); `first`, when
/// given, runs just before (what makes room on the disk for the commit).
void CommitCatalogIfDue(const std::function<void()>& first = {});
/// Commits the pending group now.
void CommitCatalog();
/// Commits the pending group now, unless the catalog holds each of its
/// entries already, byte for byte, as its name's line: then nothing is
/// written and the group waits (a kill meanwhile loses none of it).  A
/// group that leaves the file as it is is never written.
void CommitCatalogIfItChanges();
/// Of `names` (the files the batch may have described), those whose
/// entries the batch's groups committed but the catalog no longer holds as
/// they were written: another program saved over the catalog a copy it had
/// read before them (an editor's write-and-rename).  Empty, without reading
/// the catalog, when nothing else has changed it since the last commit.
std::vector<std::string> EntriesLostToOtherWriters(
    const search::NameList& names);
/// Commits and goes back to committing each change at once.
void EndCatalogGroups();

/// Commits `changes` as one group, each with what committing them one after
/// the other would leave.  On a failure the catalog is left as it was and
/// the result says why (kNotExact when the group cannot be carried exactly,
/// never for one change).
CatalogResult CommitCatalogChanges(const std::vector<CatalogChange>& changes);
/// CommitCatalogChanges, a failure ending the program as the per-file work
/// does (EndOnCatalogFailure: the messages of a failed line removal, or the
/// run-time error).
void CommitCatalogChangesOrEnd(const std::vector<CatalogChange>& changes);
/// No DOS error: the group cannot be carried exactly.
inline constexpr dos::Error kNotExact = 0xFFFF;

}  // namespace catalog
