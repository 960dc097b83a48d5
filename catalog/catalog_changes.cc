#include "catalog/catalog_changes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/line_scan.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLineEnd = "\r\n";

// A group is committed this long after the last commit ended, or twenty
// times as long as that commit took, whichever is later; or at once when
// its entries pass a megabyte.
constexpr auto kGroupInterval = std::chrono::milliseconds(250);
constexpr int kIntervalPerCommitTime = 20;
constexpr std::size_t kGroupBytes = std::size_t{1} << 20;

const dos::OpenOptions kCatalogLinks{.links = dos::Links::kSameDirectory};

// What a group of changes does to the catalog on disk.
struct Plan {
  std::vector<CatalogSpan> removals;  // lines that go, in file order
  std::string appended;  // the entries that stay, in visiting order
  bool rewrite = false;  // some line goes: rewrite and rename
  bool exact = true;
};

struct NameVisits {
  std::size_t visits = 0;
  std::size_t lines_removed = 0;    // of the catalog as it is on disk
  std::size_t entries_removed = 0;  // of the group's own entries
  std::size_t seen = 0;
};

// Works out what committing `changes` one after the other does.  Each
// change removes the first line of its name and appends its entry.  For a
// name visited m times whose catalog holds c lines, the first min(c, m) of
// those go; every visit past the catalog's lines (but the first, when it
// has none) finds the group's earliest remaining entry of the name and
// removes it.
dos::Error PlanChanges(const std::vector<CatalogChange>& changes, bool raise,
                       Plan& plan) {
  std::unordered_map<std::string, NameVisits> names;
  std::size_t longest = 0;
  for (const CatalogChange& change : changes) {
    ++names[UpCaseName(change.name)].visits;
    longest = std::max(longest, change.name.size());
  }

  dos::ByteFile catalog;
  // A catalog that cannot be read has no old entries to find.
  if (catalog.Open(kCatalogFile, dos::Access::kRead, kCatalogLinks) ==
      dos::kOk) {
    bool ctrl_z = false;
    std::string upper;
    dos::Error e = ScanCatalogLines(
        catalog,
        [&](const CatalogLineSpan& line) {
          if (line.first_word.empty() || line.first_word.size() > longest) {
            return true;
          }
          upper = UpCaseName(line.first_word);
          auto it = names.find(upper);
          if (it != names.end() &&
              it->second.lines_removed < it->second.visits) {
            plan.removals.push_back({line.start, line.end});
            ++it->second.lines_removed;
          }
          return true;
        },
        ctrl_z);
    if (e != dos::kOk) return CatalogFailure(e, raise);
    if (dos::Error c = catalog.Close()) return CatalogFailure(c, raise);
    // After a Ctrl-Z the text has ended: entries appended behind it are not
    // found by later changes, and the append rule may cut more than once.
    // Only change by change is that exact.
    if (ctrl_z && changes.size() > 1) {
      plan.exact = false;
      return dos::kOk;
    }
  }

  plan.rewrite = !plan.removals.empty();
  for (auto& [name, v] : names) {
    std::size_t found = std::max<std::size_t>(v.lines_removed, 1);
    v.entries_removed = v.visits > found ? v.visits - found : 0;
    if (v.entries_removed > 0) plan.rewrite = true;
  }
  for (const CatalogChange& change : changes) {
    NameVisits& v = names[UpCaseName(change.name)];
    if (++v.seen > v.entries_removed) plan.appended += change.entry;
  }
  return dos::kOk;
}

bool HoldsLineBreaks(std::string_view entry) {
  if (entry.ends_with(kLineEnd)) entry.remove_suffix(kLineEnd.size());
  return entry.find_first_of("\r\n\x1A") != std::string_view::npos;
}

struct Groups {
  bool active = false;
  std::vector<CatalogChange> pending;
  std::size_t pending_bytes = 0;
  Clock::time_point last_end{};
  Clock::duration last_took{};
  rt::ExitHandler saved_exit_proc;
};
Groups g_groups;

}  // namespace

dos::Error CommitCatalogChanges(const std::vector<CatalogChange>& changes,
                                bool raise) {
  if (changes.empty()) return dos::kOk;
  Plan plan;
  if (dos::Error e = PlanChanges(changes, raise, plan)) return e;
  if (!plan.exact) return kNotExact;
  if (plan.rewrite) return RewriteCatalog(plan.removals, plan.appended, raise);
  return AppendToCatalog(plan.appended, raise);
}

void ReplaceCatalogEntry(std::string_view name, std::string entry) {
  CatalogChange change{std::string(name), std::move(entry)};
  Groups& g = g_groups;
  if (!g.active) {
    (void)CommitCatalogChanges({change}, true);
    return;
  }
  // An entry that is more than one line (a default text holding a line
  // break or a Ctrl-Z) is not one line for the group's count: it goes on
  // its own.
  if (HoldsLineBreaks(change.entry)) {
    CommitCatalog();
    (void)CommitCatalogChanges({change}, true);
    return;
  }
  g.pending_bytes += change.entry.size();
  g.pending.push_back(std::move(change));
  if (g.pending_bytes >= kGroupBytes) CommitCatalog();
}

void CommitCatalog() {
  Groups& g = g_groups;
  if (g.pending.empty()) return;
  std::vector<CatalogChange> changes = std::move(g.pending);
  g.pending.clear();
  g.pending_bytes = 0;
  Clock::time_point began = Clock::now();
  if (changes.size() == 1 || CommitCatalogChanges(changes, false) != dos::kOk) {
    // Change by change, with the errors of that work.
    for (const CatalogChange& change : changes) {
      (void)CommitCatalogChanges({change}, true);
    }
  }
  g.last_end = Clock::now();
  g.last_took = g.last_end - began;
}

void CommitCatalogIfDue() {
  Groups& g = g_groups;
  if (g.pending.empty()) return;
  Clock::duration wait = std::max<Clock::duration>(
      kGroupInterval, g.last_took * kIntervalPerCommitTime);
  if (Clock::now() - g.last_end >= wait) CommitCatalog();
}

void StartCatalogGroups() {
  Groups& g = g_groups;
  g = Groups{};
  g.active = true;
  g.last_end = Clock::now();
  g.saved_exit_proc = std::move(rt::ExitProc());
  rt::ExitProc() = [] {
    Groups& groups = g_groups;
    rt::ExitProc() = std::move(groups.saved_exit_proc);
    groups.active = false;
    // The program ends: what waits reaches the catalog first.
    CommitCatalog();
  };
}

void EndCatalogGroups() {
  Groups& g = g_groups;
  if (!g.active) return;
  CommitCatalog();
  g.active = false;
  rt::ExitProc() = std::move(g.saved_exit_proc);
}
