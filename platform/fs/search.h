#pragma once
// The DOS directory search, in the two forms DOS 7 has: the 8.3 search
// (8.3 names only, the FCB wildcard rule) and the long-name search (every
// name, Windows' wildcard rule), both with the attribute filter.  Only
// regular files and directories are found; a symbolic link counts as what
// it leads to when that belongs to the link's owner, and is passed by
// otherwise (a link one user plants never brings another user's file into
// the batch).  Host names that are one DOS name (letter case, and the code
// page 437 pairs of dos_text::SameNameChar) are found each, and each is
// marked as ambiguous while another of them leads to another file: on DOS
// only one of them could be there, and a catalog entry of that name cannot
// say which it describes.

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
/// Looks again, as FindNext did, at `name`, an entry FindNext returned
/// earlier: 0 when it still exists and matches, 2 when it has gone (FindNext
/// would pass it by now), 3 when the whole directory has gone.  For work
/// taken from the search ahead of its turn.  The stored attributes of an
/// entry FindNext returned lately and not changed since (by its change
/// time) are not read again.
[[nodiscard]] dos::Error LookAgain(const SearchRec& rec, std::string_view name);
/// LookAgain, and whether `name` is ambiguous now, as FindNext would mark
/// it (false when it has gone, or is no name of the snapshot).
[[nodiscard]] dos::Error LookAgain(const SearchRec& rec, std::string_view name,
                                   bool& ambiguous);

/// True for a valid 8.3 name (what the 8.3 search can see).
bool IsDosName(std::string_view name);
/// True for a name the long-name search can see (NameForm::kLong): an 8.3
/// name, or one that begins with no full stop and holds no control
/// character (below 20h, and 7Fh) and none of `"*/:<>?\|`, which no DOS or
/// Windows name holds (a DOS path would take `\` and `:` apart, a command
/// line `"` and a pattern `*` and `?`), and that is none of the program's
/// extraction directories.
bool IsLongSearchName(std::string_view name);
/// The names of the program's extraction directories begin so
/// (platform/proc/scratch_dir.h); no search ever shows one.
inline constexpr std::string_view kExtractionDirPrefix = "notepull-extract";
/// The DOS match of a name against a pattern: both padded to 8+3, `*` fills
/// its field with `?`, `?` matches any character or the pad, ASCII case
/// ignored.
bool MatchesPattern(std::string_view name, std::string_view pattern);
/// The long-name match, as Windows' FindFirstFile makes it of a pattern:
/// `*.*` is `*`; `*` matches any run of characters, full stops included,
/// but a `*` right before a full stop stops at the name's last full stop
/// (so `*.ZIP` matches `A.B.ZIP` and not `A.ZIP.TXT`, and `*.` only names
/// without one); `?` matches one character, and a `?` right before a full
/// stop or at the pattern's end also none at the name's full stop or end
/// (`??.ZIP` matches `A.ZIP`); a full stop before `*`, `?` or the pattern's
/// end also matches the name's end (`GAME.*` matches `GAME`).  ASCII case
/// ignored.  Only the name itself is matched: `*.ZIP` does not match
/// `game.zipx`, which Windows finds through its short name GAME~1.ZIP.
bool MatchesLongPattern(std::string_view name, std::string_view pattern);
/// The 8.3 name DOS 7 gives a long name first, as the only one of its kind
/// in its directory (`My Game.zip`: MYGAME~1.ZIP): ASCII letters upper-cased,
/// blanks and every full stop but the last dropped, what an 8.3 name cannot
/// hold made `_`, the base's first six characters and `~1`, the last
/// extension's first three.  An 8.3 name is itself.
std::string ShortAlias(std::string_view name);

}  // namespace search
