#include "catalog/change_plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/line_scan.h"
#include "platform/core/dos_text.h"

namespace catalog {

namespace {

// A line of the catalog as the plan needs it.
struct BaseLine {
  std::int64_t start = 0;
  std::int64_t end = 0;
  char last_byte = 0;
  bool has_line_end = true;
  bool removed = false;
  std::string line_end;  // what the append rule gave it
};

// The line end the append rule gives the text, when `line` is its last.
std::string AppendRuleLineEnd(const BaseLine& line) {
  if (!line.line_end.empty()) return {};  // it has one from an earlier entry
  if (line.last_byte == '\r') return "\n";
  if (!line.has_line_end) return std::string(dos_text::kLineEnd);
  return {};
}

// The lines of a group's names, as the plan finds them.
struct NameLines {
  std::size_t visits = 0;
  std::vector<std::size_t> lines;  // into the plan's lines, in file order
  std::size_t next = 0;
};

// Plays the changes on a few lines: those of the names they visit, and
// the last ones, which the append rule looks at.  A change removes at most
// one line, so the last k+1 lines are enough for k changes.
class Planner {
 public:
  Planner(const std::vector<CatalogChange>& changes, Plan& plan)
      : changes_(changes), plan_(plan), tail_size_(changes.size() + 1) {}

  CatalogResult Run() {
    CountNames();
    if (CatalogResult read = ReadCatalog(); !read.ok()) return read;
    if (!plan_.exact) return dos::kOk;
    Play();
    Conclude();
    return dos::kOk;
  }

 private:
  struct Entry {
    const CatalogChange* change;
    const std::string* upper;
    bool removed = false;
  };
  using LineAndEntry = std::pair<const BaseLine*, const std::string*>;

  void CountNames() {
    for (const CatalogChange& change : changes_) {
      upper_.push_back(UpCaseName(change.name));
      ++names_[upper_.back()].visits;
      longest_ = std::max(longest_, change.name.size());
    }
  }

  // A catalog that cannot be read has no old entries to find.
  CatalogResult ReadCatalog() {
    files::ByteFile catalog;
    if (catalog.Open(kCatalogFile, files::Access::kRead, kCatalogLinks) !=
        dos::kOk) {
      return dos::kOk;
    }
    if (dos::Error e = RefuseSparse(catalog)) return CatalogFailure(e);
    if (dos::Error e = catalog.Identity(plan_.read_as)) {
      return CatalogFailure(e);
    }
    bool ctrl_z = false;
    if (CatalogResult scanned = ScanLines(catalog, ctrl_z); !scanned.ok()) {
      return scanned;
    }
    if (!ctrl_z) {
      if (dos::Error u = LinesHoldEntries(catalog)) return CatalogFailure(u);
    }
    if (dos::Error c = catalog.Close()) return CatalogFailure(c);
    // After a Ctrl-Z the text has ended: entries appended behind it are not
    // found by later changes, and the append rule may cut more than once.
    if (ctrl_z && changes_.size() > 1) {
      plan_.exact = false;
      return dos::kOk;
    }
    for (std::size_t k = 0; k < ring_.size(); ++k) {
      tail_.push_back(Keep(ring_[(ring_next_ + k) % ring_.size()]));
    }
    return dos::kOk;
  }

  CatalogResult ScanLines(files::ByteFile& catalog, bool& ctrl_z) {
    ring_.reserve(tail_size_);
    std::int64_t ctrl_z_at = -1;
    std::int64_t size = 0;
    if (dos::Error e = catalog.Size(size)) return CatalogFailure(e);
    if (dos::Error e = ScanCatalogLines(
            catalog,
            [this](const CatalogLineSpan& span) { return NoteLine(span); },
            ctrl_z, &ctrl_z_at)) {
      return CatalogFailure(e);
    }
    plan_.ctrl_z_inside = ctrl_z && ctrl_z_at < size - dos_text::kAppendTail;
    file_size_ = size;
    return dos::kOk;
  }

  // Keeps the line in the ring of the last ones, and as a line of a name of
  // the group while that name has more visits than lines found.
  bool NoteLine(const CatalogLineSpan& span) {
    std::size_t slot = ring_.size();
    if (slot < tail_size_) {
      ring_.push_back(span);
    } else {
      slot = ring_next_;
      ring_[slot] = span;
      ring_next_ = (ring_next_ + 1) % tail_size_;
    }
    ring_[slot].first_word = {};  // not kept past the call
    if (span.first_word.empty() || span.first_word.size() > longest_) {
      return true;
    }
    name_ = UpCaseName(span.first_word);
    auto it = names_.find(name_);
    if (it != names_.end() && it->second.lines.size() < it->second.visits) {
      it->second.lines.push_back(Keep(span));
    }
    return true;
  }

  std::size_t Keep(const CatalogLineSpan& span) {
    auto [it, added] = at_.try_emplace(span.start, lines_.size());
    if (added) {
      lines_.push_back(
          {span.start, span.end, span.last_byte, span.has_line_end, false, {}});
    }
    return it->second;
  }

  // Whether each change's name has exactly one line in the catalog,
  // holding the change's entry byte for byte, and no two changes share a
  // name.
  dos::Error LinesHoldEntries(files::ByteFile& catalog) {
    plan_.unchanged = false;
    std::optional<std::vector<LineAndEntry>> order = LinesOfOwnSize();
    if (!order) return dos::kOk;
    return MatchLines(catalog, *order);
  }

  // (line, entry) of each change, in file order so that the lines are read
  // in blocks; unset when a name has not one line of its entry's size.
  std::optional<std::vector<LineAndEntry>> LinesOfOwnSize() const {
    std::vector<LineAndEntry> order;
    order.reserve(changes_.size());
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      const NameLines& own = names_.at(upper_[i]);
      if (own.visits != 1 || own.lines.size() != 1) return std::nullopt;
      const BaseLine& line = lines_[own.lines.front()];
      const std::string& entry = changes_[i].entry;
      if (line.end - line.start != static_cast<std::int64_t>(entry.size())) {
        return std::nullopt;
      }
      order.emplace_back(&line, &entry);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.first->start < b.first->start;
    });
    return order;
  }

  dos::Error MatchLines(files::ByteFile& catalog,
                        const std::vector<LineAndEntry>& order) {
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block;
    std::int64_t block_start = 0;
    for (const auto& [line, entry] : order) {
      const std::int64_t block_end =
          block_start + static_cast<std::int64_t>(block.size());
      if (line->start < block_start || line->end > block_end) {
        block.resize(std::max(kBlock, entry->size()));
        std::size_t got = 0;
        if (dos::Error e = catalog.Seek(line->start)) return e;
        if (dos::Error e = catalog.Read(block.data(), block.size(), got)) {
          return e;
        }
        block.resize(got);
        block_start = line->start;
        if (got < entry->size()) return dos::kOk;
      }
      if (std::string_view(block).substr(
              static_cast<std::size_t>(line->start - block_start),
              entry->size()) != *entry) {
        return dos::kOk;
      }
    }
    plan_.unchanged = true;
    return dos::kOk;
  }

  void Play() {
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      RemoveOldEntry(i);
      if (entries_left_ == 0) EndLastLine();
      entries_.push_back({&changes_[i], &upper_[i]});
      ++entries_left_;
    }
  }

  void RemoveOldEntry(std::size_t i) {
    NameLines& own = names_[upper_[i]];
    if (own.next < own.lines.size()) {
      lines_[own.lines[own.next++]].removed = true;
      return;
    }
    // An entry of the group itself is superseded: it never reached the
    // disk, so it is simply not appended.
    for (Entry& entry : entries_) {
      if (!entry.removed && *entry.upper == upper_[i]) {
        entry.removed = true;
        --entries_left_;
        return;
      }
    }
  }

  // The append rule sees the last line that is left of the catalog.
  void EndLastLine() {
    BaseLine* last = LastLeft();
    if (last == nullptr) return;
    std::string end = AppendRuleLineEnd(*last);
    if (!end.empty()) last->line_end = std::move(end);
  }

  BaseLine* LastLeft() {
    for (std::size_t k = tail_.size(); k-- > 0;) {
      BaseLine& last = lines_[tail_[k]];
      if (!last.removed) return &last;
    }
    return nullptr;
  }

  void Conclude() {
    // A line end the append rule adds changes a byte on disk.
    for (const BaseLine& line : lines_) {
      if (!line.line_end.empty()) plan_.unchanged = false;
      if (line.removed) plan_.removals.push_back({line.start, line.end});
    }
    std::sort(plan_.removals.begin(), plan_.removals.end(),
              [](const CatalogSpan& a, const CatalogSpan& b) {
                return a.start < b.start;
              });
    if (plan_.unchanged) plan_.same_bytes = LinesEndTheFileInOrder();
    if (const BaseLine* last = LastLeft()) plan_.line_end = last->line_end;
    for (const Entry& entry : entries_) {
      if (!entry.removed) plan_.appended += entry.change->entry;
    }
  }

  // The changes' lines (one each: unchanged) stand in the group's order
  // from the first removal to the end of the file.
  bool LinesEndTheFileInOrder() const {
    std::int64_t at =
        plan_.removals.empty() ? file_size_ : plan_.removals.front().start;
    for (const std::string& name : upper_) {
      const BaseLine& line = lines_[names_.at(name).lines.front()];
      if (line.start != at) return false;
      at = line.end;
    }
    return at == file_size_;
  }

  const std::vector<CatalogChange>& changes_;
  Plan& plan_;
  const std::size_t tail_size_;
  std::unordered_map<std::string, NameLines> names_;
  std::vector<std::string> upper_;
  std::size_t longest_ = 0;
  std::string name_;  // the line's name, upper-cased, its buffer kept
  std::int64_t file_size_ = 0;
  std::vector<BaseLine> lines_;  // the lines the plan looks at
  std::unordered_map<std::int64_t, std::size_t> at_;  // start -> line
  std::vector<CatalogLineSpan> ring_;                 // the last lines read
  std::size_t ring_next_ = 0;      // the oldest of them, once full
  std::vector<std::size_t> tail_;  // the last lines, oldest first
  std::vector<Entry> entries_;
  std::size_t entries_left_ = 0;
};

}  // namespace

CatalogResult PlanChanges(const std::vector<CatalogChange>& changes,
                          Plan& plan) {
  return Planner(changes, plan).Run();
}

}  // namespace catalog
