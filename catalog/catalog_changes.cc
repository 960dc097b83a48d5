#include "catalog/catalog_changes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_append.h"
#include "catalog/catalog_rewrite.h"
#include "catalog/change_plan.h"
#include "catalog/line_scan.h"
#include "platform/core/dos_text.h"
#include "platform/core/runtime.h"
#include "platform/core/session_state.h"
#include "platform/fs/files.h"
#include "platform/fs/race_hooks.h"

namespace catalog {

namespace {

using Clock = std::chrono::steady_clock;

// GroupWait: twenty times the last commit's time stops a large catalog
// being rewritten over and over; kLongestGroupWait bounds what a kill
// loses.
constexpr auto kGroupInterval = std::chrono::milliseconds(250);
constexpr int kIntervalPerCommitTime = 20;
constexpr std::size_t kGroupBytes = std::size_t{1} << 20;
// A group that brings nothing new may wait past that, up to a sixteenth of
// the catalog: each write of it moves lines that stood in the catalog
// already, so a batch over files described as they were writes the
// catalog some 16 times at most, whatever its size.
constexpr std::size_t kWaitingGroupShare = 16;

bool HoldsLineBreaks(std::string_view entry) {
  if (entry.ends_with(dos_text::kLineEnd)) {
    entry.remove_suffix(dos_text::kLineEnd.size());
  }
  return entry.find_first_of("\r\n\x1A") != std::string_view::npos;
}

std::size_t NameHash(std::string_view name) {
  return std::hash<std::string>{}(UpCaseName(name));
}

struct Groups : session_state::Part {
  bool active = false;
  // The entries the batch has committed, in the order committed: a hash of
  // the upper-cased name and one of the entry's bytes (16 bytes a file);
  // and the catalog as the last commit left it.
  struct Committed {
    std::size_t name_hash = 0;
    std::size_t entry_hash = 0;
  };
  std::vector<Committed> committed;
  std::optional<files::FileIdentity> left;
  // Another program wrote the catalog since the batch's first commit.
  bool others_wrote = false;
  std::vector<CatalogChange> pending;
  std::size_t pending_bytes = 0;
  Clock::time_point last_end{};
  Clock::duration last_took{};
  runtime::ExitHandlerId at_exit = 0;
  // The catalog's size as the last plan found it.
  std::size_t catalog_size = 0;
};
Groups& GroupsNow() {
  return session_state::Current().Get<Groups>(session_state::Slot::kGroups);
}

// No DOS error: the catalog holds the group's entries already, and the
// group is left to wait.
constexpr dos::Error kLeftWaiting = 0xFFFE;

// Plans and makes the change once; 32 when another program changed the
// catalog meanwhile.  With `may_wait`, a group that would change no byte of
// what the catalog holds is not written (kLeftWaiting).
CatalogResult CommitOnce(const std::vector<CatalogChange>& changes,
                         bool may_wait = false) {
  Plan plan;
  if (CatalogResult planned = PlanChanges(changes, plan); !planned.ok()) {
    return planned;
  }
  if (!plan.exact) return kNotExact;
  if (plan.same_bytes) return dos::kOk;  // nothing to write
  if (may_wait && plan.unchanged) return kLeftWaiting;
  race_hooks::Reach(race_hooks::Point::kCatalogPlanned);
  // One change alone takes the append rule as it is (a Ctrl-Z near the end
  // included); a group gives the line end it has worked out.
  std::optional<std::string> line_end;
  if (changes.size() > 1) line_end = plan.line_end;
  // Some line goes, or the entries go in before a Ctrl-Z: rewrite and
  // rename; otherwise the entries are appended.
  if (!plan.removals.empty() || plan.ctrl_z_inside) {
    return RewriteCatalog(plan.removals, plan.appended, line_end,
                          &plan.read_as);
  }
  return AppendToCatalog(plan.appended, line_end, &plan.read_as);
}

// How often a commit plans again over a catalog another program keeps
// saving, before it gives up with that error.
constexpr int kCommitTries = 20;

CatalogResult CommitGroup(const std::vector<CatalogChange>& changes,
                          bool may_wait) {
  if (changes.empty()) return dos::kOk;
  for (int attempt = 1;; ++attempt) {
    CatalogResult result = CommitOnce(changes, may_wait);
    if (result.error != dos::kSharingViolation) return result;
    if (attempt == kCommitTries) return CatalogFailure(result.error);
  }
}

}  // namespace

CatalogResult CommitCatalogChanges(const std::vector<CatalogChange>& changes) {
  return CommitGroup(changes, false);
}

void CommitCatalogChangesOrEnd(const std::vector<CatalogChange>& changes) {
  EndOnCatalogFailure(CommitCatalogChanges(changes));
}

void ReplaceCatalogEntry(std::string_view name, std::string entry) {
  CatalogChange change{std::string(name), std::move(entry)};
  Groups& g = GroupsNow();
  if (!g.active) {
    CommitCatalogChangesOrEnd({change});
    return;
  }
  // An entry that is more than one line (a default text holding a line
  // break or a Ctrl-Z) is not one line for the group's count: it goes on
  // its own.
  if (HoldsLineBreaks(change.entry)) {
    CommitCatalog();
    CommitCatalogChangesOrEnd({change});
    return;
  }
  const std::size_t change_bytes = change.entry.size();
  g.pending_bytes += change_bytes;
  g.pending.push_back(std::move(change));
  if (g.pending_bytes >=
      std::max(kGroupBytes, g.catalog_size / kWaitingGroupShare)) {
    CommitCatalog();
  } else if (g.pending_bytes >= kGroupBytes &&
             g.pending_bytes - change_bytes < kGroupBytes) {
    // Once, as the group passes a megabyte; if it waits, it is written at
    // the larger size.
    CommitCatalogIfItChanges();
  }
}

namespace {

// The catalog's identity now; unset when it cannot be opened.
std::optional<files::FileIdentity> CatalogIdentity() {
  files::ByteFile catalog;
  if (catalog.Open(kCatalogFile, files::Access::kRead, kCatalogLinks) !=
      dos::kOk) {
    return std::nullopt;
  }
  files::FileIdentity identity;
  dos::Error e = catalog.Identity(identity);
  (void)catalog.Close();  // read only
  if (e != dos::kOk) return std::nullopt;
  return identity;
}

// Commits the pending group; with `may_wait`, a group that would change no
// byte of what the catalog holds stays pending instead (a batch over files
// described as they were: nothing is lost by a kill meanwhile, since the
// catalog holds every entry of it already).
void CommitPending(bool may_wait) {
  Groups& g = GroupsNow();
  if (g.pending.empty()) return;
  Clock::time_point began = Clock::now();
  const std::optional<files::FileIdentity> before = CatalogIdentity();
  if (g.left && before != g.left) g.others_wrote = true;
  if (before) g.catalog_size = static_cast<std::size_t>(before->size);
  dos::Error grouped = kNotExact;
  // One change alone is made with the errors of the per-file work at once,
  // unless it may wait.
  if (g.pending.size() > 1 || may_wait) {
    grouped = CommitGroup(g.pending, may_wait).error;
    if (grouped == kLeftWaiting) {
      g.last_end = Clock::now();
      g.last_took = g.last_end - began;
      return;
    }
  }
  std::vector<CatalogChange> changes = std::move(g.pending);
  g.pending.clear();
  g.pending_bytes = 0;
  if (grouped != dos::kOk) {
    // Change by change, with the errors of that work.
    for (const CatalogChange& change : changes) {
      CommitCatalogChangesOrEnd({change});
    }
  }
  for (const CatalogChange& change : changes) {
    g.committed.push_back(
        {NameHash(change.name), std::hash<std::string_view>{}(change.entry)});
  }
  g.left = CatalogIdentity();
  g.last_end = Clock::now();
  g.last_took = g.last_end - began;
}

}  // namespace

void CommitCatalog() { CommitPending(false); }

void CommitCatalogIfItChanges() { CommitPending(true); }

namespace {

using Committed = Groups::Committed;

// Each name's last committed entry, in the order of the name hashes.
std::vector<Committed> LastOfEachName(std::vector<Committed> committed) {
  std::stable_sort(
      committed.begin(), committed.end(),
      [](const auto& a, const auto& b) { return a.name_hash < b.name_hash; });
  std::vector<Committed> entries;
  for (std::size_t k = 0; k < committed.size(); ++k) {
    if (k + 1 < committed.size() &&
        committed[k + 1].name_hash == committed[k].name_hash) {
      continue;
    }
    entries.push_back(committed[k]);
  }
  return entries;
}

// The index of the entry of `name_hash`; entries.size() for none.
std::size_t FindCommitted(const std::vector<Committed>& entries,
                          std::size_t name_hash) {
  auto it = std::lower_bound(
      entries.begin(), entries.end(), name_hash,
      [](const Committed& c, std::size_t h) { return c.name_hash < h; });
  if (it == entries.end() || it->name_hash != name_hash) return entries.size();
  return static_cast<std::size_t>(it - entries.begin());
}

// Which of the entries still stand in the catalog as the batch wrote them
// (a copy read before them brings back older lines of the same names).
// Read only: a failure reads as entries not found, and they are redone.
std::vector<bool> StandingEntries(const std::vector<Committed>& entries) {
  std::vector<bool> standing(entries.size(), false);
  files::ByteFile catalog;
  std::int64_t size = 0;
  if (catalog.Open(kCatalogFile, files::Access::kRead, kCatalogLinks) !=
          dos::kOk ||
      catalog.Size(size) != dos::kOk) {
    return standing;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  bool ctrl_z = false;
  if (catalog.Read(bytes.data(), bytes.size(), got) != dos::kOk) {
    return standing;
  }
  bytes.resize(got);
  (void)ScanCatalogLines(
      catalog,
      [&](const CatalogLineSpan& line) {
        const std::size_t k = FindCommitted(entries, NameHash(line.first_word));
        if (k == entries.size() ||
            line.end > static_cast<std::int64_t>(bytes.size())) {
          return true;
        }
        std::string_view text(bytes.data() + line.start,
                              static_cast<std::size_t>(line.end - line.start));
        if (std::hash<std::string_view>{}(text) == entries[k].entry_hash) {
          standing[k] = true;
        }
        return true;
      },
      ctrl_z);
  return standing;
}

// Of `names`, those whose entries do not stand, sorted.  Names that differ
// only in case share an entry: the last of them in the search's order is
// the one whose entry was committed last.
std::vector<std::string> NamesNotStanding(const search::NameList& names,
                                          const std::vector<Committed>& entries,
                                          const std::vector<bool>& standing) {
  std::unordered_map<std::size_t, std::string> lost_names;
  for (std::string_view name : names) {
    const std::size_t hash = NameHash(name);
    const std::size_t k = FindCommitted(entries, hash);
    if (k == entries.size() || standing[k]) continue;
    lost_names[hash] = std::string(name);
  }
  std::vector<std::string> lost;
  lost.reserve(lost_names.size());
  for (auto& [hash, name] : lost_names) lost.push_back(std::move(name));
  std::sort(lost.begin(), lost.end());
  return lost;
}

}  // namespace

std::vector<std::string> EntriesLostToOtherWriters(
    const search::NameList& names) {
  Groups& g = GroupsNow();
  std::optional<files::FileIdentity> now = CatalogIdentity();
  if (now != g.left) g.others_wrote = true;
  if (g.committed.empty() || !g.others_wrote) return {};
  const std::vector<Committed> entries = LastOfEachName(g.committed);
  std::vector<std::string> lost =
      NamesNotStanding(names, entries, StandingEntries(entries));
  g.left = now;
  g.others_wrote = false;
  return lost;
}

std::chrono::steady_clock::duration GroupWait(
    std::chrono::steady_clock::duration last_took) {
  return std::clamp<Clock::duration>(last_took * kIntervalPerCommitTime,
                                     kGroupInterval, kLongestGroupWait);
}

void CommitCatalogIfDue(const std::function<void()>& first) {
  Groups& g = GroupsNow();
  if (g.pending.empty()) return;
  if (Clock::now() - g.last_end < GroupWait(g.last_took)) return;
  if (first) first();
  CommitCatalogIfItChanges();
}

void StartCatalogGroups() {
  Groups& g = GroupsNow();
  g = Groups{};
  g.active = true;
  g.last_end = Clock::now();
  g.at_exit = runtime::AtExit([] {
    Groups& groups = GroupsNow();
    groups.active = false;
    // The program ends: what waits reaches the catalog first.
    CommitCatalog();
  });
}

void EndCatalogGroups() {
  Groups& g = GroupsNow();
  if (!g.active) return;
  CommitCatalog();
  g.active = false;
  runtime::RemoveAtExit(g.at_exit);
}

}  // namespace catalog
