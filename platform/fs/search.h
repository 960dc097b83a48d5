#pragma once
// The DOS directory search: the 8.3 search (FCB wildcards) and the long-name
// search (Windows' wildcards), with the attribute filter.  Only regular files
// and directories are found, a link as what it leads to when that is the
// link owner's.  Host names of one DOS name are found each, ambiguous while
// another leads to another file: DOS has one, so its entry cannot say which.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dos.h"
#include "platform/core/short_string.h"
#include "platform/fs/attributes.h"

namespace search {

/// Which names a search sees.
enum class NameForm : std::uint8_t {
  /// 8.3 names alone, matched as file control blocks (MatchesPattern).
  kShort,
  /// Every name but those that begin with a full stop (a Linux user's
  /// hidden files, which no DOS or Windows user put there) and the
  /// program's own extraction directories, matched as Windows matches long
  /// names (MatchesLongPattern).
  kLong,
};

/// The snapshot's names, kept one after the other in one block and reached
/// by their offsets: some 17 bytes an 8.3 name, however large the directory.
class NameList {
 public:
  class Iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const NameList* list, std::size_t at) : list_(list), at_(at) {}
    std::string_view operator*() const { return (*list_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const NameList* list_ = nullptr;
    std::size_t at_ = 0;
  };

  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t end =
        i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
    return std::string_view(bytes_).substr(starts_[i], end - starts_[i]);
  }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }
  void push_back(std::string_view name) {
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_.append(name);
  }
  /// Puts the names in the order `before` gives, and gives back the room
  /// left over.
  void Sort(bool (*before)(std::string_view, std::string_view));

 private:
  std::string bytes_;
  std::vector<std::uint32_t> starts_;
};

/// The state of a directory search: a snapshot taken by FindFirst, sorted
/// by upper-cased name (dos_text::SameNameChar, so that the names of one
/// DOS name are neighbours), handed back to each FindNext.
struct SearchRec {
  /// The name in the host's spelling; a long name fits too (a Linux name
  /// holds at most 255 bytes).
  ShortString<255> name{};
  attributes::AttributeSet attr;
  std::int64_t size = 0;
  /// Another name of the snapshot is the same DOS name as this one and
  /// leads, as this one is found, to another file the search would find.
  bool ambiguous = false;

  /// The number of names in the snapshot.
  std::size_t Total() const { return names_.size(); }
  /// The names that matched the pattern of a long-name search but that no
  /// DOS or Windows name can be (IsLongSearchName: a control character or
  /// one of `"*:<>?\|`), passed by and left out of the snapshot.
  std::size_t Unnameable() const { return unnameable_; }
  /// The snapshot's names, in the search's order.
  const NameList& Names() const { return names_; }
  /// The current entry's place among them, from 1; names the search
  /// skipped count as passed.
  std::size_t Number() const { return next_; }

  // Search state.
  std::string host_dir_;
  attributes::AttributeSet search_attr_;
  NameList names_;
  std::size_t next_ = 0;
  std::size_t unnameable_ = 0;
  // The entries FindNext returned last, as it found them, for LookAgain.
  struct Seen {
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed_ns = 0;
    std::uint32_t mode = 0;
    attributes::AttributeSet attr;
    bool settled = false;  // changed well before it was looked at
  };
  std::deque<Seen> seen_;
};
/// Finds the first entry matching `pattern` (DOS wildcards, by the rule of
/// `form`) whose hidden, system and directory bits are all admitted by
/// `attr`; 18 when none, 3 when the directory does not exist.
[[nodiscard]] dos::Error FindFirst(std::string_view pattern,
                                   attributes::AttributeSet attr,
                                   SearchRec& rec,
                                   NameForm form = NameForm::kShort);
/// The next entry of the snapshot that still exists and still matches; 18
/// at the end.
[[nodiscard]] dos::Error FindNext(SearchRec& rec);
/// Looks again, as FindNext did, at `name`, which FindNext returned: 0 when
/// it still exists and matches, 2 when gone, 3 when the directory has gone.
/// For work taken ahead of its turn.  An entry returned lately and unchanged
/// since (by change time) keeps its stored attributes unread.
[[nodiscard]] dos::Error LookAgain(const SearchRec& rec, std::string_view name);
/// LookAgain, and whether `name` is ambiguous now, as FindNext would mark
/// it (false when it has gone, or is no name of the snapshot).
[[nodiscard]] dos::Error LookAgain(const SearchRec& rec, std::string_view name,
                                   bool& ambiguous);

/// True for a valid 8.3 name (what the 8.3 search can see).
bool IsDosName(std::string_view name);
/// True for a name the long-name search can see: an 8.3 name, or one with
/// no leading full stop, no control character (below 20h, 7Fh) and none of
/// `"*/:<>?\|`, which no DOS or Windows name holds, and no extraction
/// directory of the program's.
bool IsLongSearchName(std::string_view name);
/// The names of the program's extraction directories begin so
/// (platform/proc/scratch_dir.h); no search ever shows one.
inline constexpr std::string_view kExtractionDirPrefix = "notepull-extract";
/// The DOS match of a name against a pattern: both padded to 8+3, `*` fills
/// its field with `?`, `?` matches any character or the pad, ASCII case
/// ignored.
bool MatchesPattern(std::string_view name, std::string_view pattern);
/// Windows' long-name match: `*.*` is `*`; `*` any run, but before a full
/// stop only to the name's last (`*.ZIP`: `A.B.ZIP`, not `A.ZIP.TXT`); `?`
/// one character, or none at a full stop or the end when before one
/// (`??.ZIP`: `A.ZIP`); `.` before `*`, `?` or the end also matches the end
/// (`GAME.*`: `GAME`).  ASCII case ignored; no short names (`game.zipx`).
bool MatchesLongPattern(std::string_view name, std::string_view pattern);
/// The 8.3 name DOS 7 gives a long name first, as the only one of its kind
/// in its directory (`My Game.zip`: MYGAME~1.ZIP): ASCII letters upper-cased,
/// blanks and every full stop but the last dropped, what an 8.3 name cannot
/// hold made `_`, the base's first six characters and `~1`, the last
/// extension's first three.  An 8.3 name is itself.
std::string ShortAlias(std::string_view name);

}  // namespace search
