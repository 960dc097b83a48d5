// FindFirst takes a snapshot of the matching names, sorted by upper-cased
// name; FindNext looks each up again in its turn, so a file gone or no
// longer passing the filter is skipped, and none is seen twice.  The names
// of one DOS name sort side by side: a name's twins are its neighbours.

#include "platform/fs/search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dos_text.h"
#include "platform/fs/attributes.h"
#include "platform/fs/paths.h"

namespace search {
namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtLength = 3;
using FcbName = std::array<char, kBaseLength + kExtLength>;

bool IsNameChar(char c) {
  constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]| ";
  return static_cast<unsigned char>(c) >= 0x20 &&
         kForbidden.find(c) == std::string_view::npos;
}

/// A name or pattern as DOS keeps it in a file control block: the base in 8
/// places, the extension in 3, both padded with blanks.  In a pattern a `*`
/// fills the rest of its field with `?` and ends that field.
FcbName ToFcb(std::string_view text, bool pattern) {
  FcbName fcb;
  fcb.fill(' ');
  std::size_t i = 0;
  auto field = [&](std::size_t begin, std::size_t length) {
    std::size_t pos = begin;
    for (; i < text.size() && text[i] != '.'; ++i) {
      if (pos == begin + length) continue;  // beyond the field: dropped
      if (pattern && text[i] == '*') {
        while (pos < begin + length) fcb[pos++] = '?';
        continue;
      }
      fcb[pos++] = text[i];
    }
  };
  field(0, kBaseLength);
  if (i < text.size()) {
    ++i;  // the full stop
    field(kBaseLength, kExtLength);
  }
  return fcb;
}

// The snapshot's order: by DOS name, then by the host's bytes.
bool Before(std::string_view x, std::string_view y) {
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const auto cx = static_cast<unsigned char>(dos_text::SameNameChar(x[i]));
    const auto cy = static_cast<unsigned char>(dos_text::SameNameChar(y[i]));
    if (cx != cy) return cx < cy;
  }
  return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// Windows' wildcards as FindFirstFile hands them to the file system: a `*`
// before a full stop stops at the name's last one (DOS_STAR), a `?` of a
// run before a full stop or at the end may match none there (DOS_QM), a
// full stop before a wildcard or at the end may match the name's end
// (DOS_DOT).
enum class Wild : std::uint8_t {
  kChar,
  kStar,
  kDosStar,
  kQuestion,
  kDosQm,
  kDosDot
};
struct PatternPart {
  Wild wild;
  char c = 0;
};

std::vector<PatternPart> LongPatternParts(std::string_view pattern) {
  if (pattern == "*.*") pattern = "*";
  std::vector<PatternPart> parts;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const bool last = i + 1 == pattern.size();
    const char next = last ? ' ' : pattern[i + 1];
    if (c == '*') {
      parts.push_back({!last && next == '.' ? Wild::kDosStar : Wild::kStar});
    } else if (c == '?') {
      std::size_t run_end = pattern.find_first_not_of('?', i);
      const bool dos_qm =
          run_end == std::string_view::npos || pattern[run_end] == '.';
      parts.push_back({dos_qm ? Wild::kDosQm : Wild::kQuestion});
    } else if (c == '.' && (last || next == '*' || next == '?')) {
      parts.push_back({Wild::kDosDot});
    } else {
      parts.push_back({Wild::kChar, dos_text::UpCaseAscii(c)});
    }
  }
  return parts;
}

// True when `name` from `at` matches `parts` from `part`; `tried` marks the
// pairs found not to match, so that no pair is looked at twice.
bool MatchFrom(std::string_view name, std::size_t at,
               const std::vector<PatternPart>& parts, std::size_t part,
               std::vector<bool>& tried) {
  const std::size_t n = name.size();
  const std::size_t key = part * (n + 1) + at;
  if (tried[key]) return false;
  tried[key] = true;
  if (part == parts.size()) return at == n;
  const PatternPart& p = parts[part];
  auto rest = [&](std::size_t from) {
    return MatchFrom(name, from, parts, part + 1, tried);
  };
  switch (p.wild) {
    case Wild::kChar:
      return at < n && dos_text::UpCaseAscii(name[at]) == p.c && rest(at + 1);
    case Wild::kQuestion:
      return at < n && rest(at + 1);
    case Wild::kDosQm:
      if (at == n || name[at] == '.') return rest(at);
      return rest(at + 1);
    case Wild::kDosDot:
      if (at == n) return rest(at);
      return name[at] == '.' && rest(at + 1);
    case Wild::kStar:
    case Wild::kDosStar: {
      std::size_t last = n;
      if (p.wild == Wild::kDosStar) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos && dot >= at) last = dot;
      }
      for (std::size_t to = at; to <= last; ++to) {
        if (rest(to)) return true;
      }
      return false;
    }
  }
  return false;
}

// What no DOS or Windows name holds: control characters and these.
bool IsUnnameableChar(char c) {
  constexpr std::string_view kReserved = "\"*/:<>?\\|";
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F || kReserved.find(c) != std::string_view::npos;
}

bool IsHiddenOrOwn(std::string_view name) {
  return name.starts_with('.') || name.starts_with(kExtractionDirPrefix);
}

}  // namespace

void NameList::Sort(bool (*before)(std::string_view, std::string_view)) {
  std::vector<std::uint32_t> order(starts_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = static_cast<std::uint32_t>(i);
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return before((*this)[a], (*this)[b]);
  });
  NameList sorted;
  sorted.bytes_.reserve(bytes_.size());
  sorted.starts_.reserve(starts_.size());
  for (std::uint32_t i : order) sorted.push_back((*this)[i]);
  *this = std::move(sorted);
}

bool IsLongSearchName(std::string_view name) {
  if (IsDosName(name)) return true;
  return !name.empty() && !IsHiddenOrOwn(name) &&
         std::none_of(name.begin(), name.end(), IsUnnameableChar);
}

bool MatchesLongPattern(std::string_view name, std::string_view pattern) {
  const std::vector<PatternPart> parts = LongPatternParts(pattern);
  std::vector<bool> tried((parts.size() + 1) * (name.size() + 1), false);
  return MatchFrom(name, 0, parts, 0, tried);
}

std::string ShortAlias(std::string_view name) {
  if (IsDosName(name)) return std::string(name);
  auto fold = [](std::string_view part, std::size_t keep) {
    std::string out;
    for (char c : part) {
      if (out.size() == keep) break;
      if (c == ' ' || c == '.') continue;
      out +=
          IsDosName(std::string_view(&c, 1)) ? dos_text::UpCaseAscii(c) : '_';
    }
    return out;
  };
  const std::size_t dot = name.rfind('.');
  std::string base = fold(name.substr(0, dot), kBaseLength - 2);
  if (base.empty()) base.push_back('_');
  std::string alias = base + "~1";
  if (dot != std::string_view::npos) {
    const std::string ext = fold(name.substr(dot + 1), kExtLength);
    if (!ext.empty()) alias += "." + ext;
  }
  return alias;
}

bool IsDosName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseLength) return false;
  if (dot != std::string_view::npos &&
      (ext.empty() || ext.size() > kExtLength)) {
    return false;
  }
  return std::all_of(base.begin(), base.end(), IsNameChar) &&
         std::all_of(ext.begin(), ext.end(), IsNameChar);
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  FcbName want = ToFcb(pattern, true);
  FcbName have = ToFcb(name, false);
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (want[k] != '?' &&
        dos_text::UpCaseAscii(want[k]) != dos_text::UpCaseAscii(have[k])) {
      return false;
    }
  }
  return true;
}

namespace {

/// The pattern's directory: up to the last separator, or a bare drive.
std::string_view SplitDirectory(std::string_view pattern,
                                std::string_view& name_pattern) {
  std::size_t cut = pattern.find_last_of("\\/");
  name_pattern = pattern;
  if (cut != std::string_view::npos) {
    name_pattern = pattern.substr(cut + 1);
    return pattern.substr(0, cut + 1);
  }
  if (pattern.size() >= 2 && pattern[1] == ':') {
    name_pattern = pattern.substr(2);
    return pattern.substr(0, 2);
  }
  return std::string_view();
}

/// The directory `dir` resolves to opened for listing as `d`.
dos::Error OpenListing(const paths::HostPath& dir, DIR*& d) {
  const char* dir_arg = dir.path.c_str();
  struct stat st;
  if (dir.error != dos::kOk || stat(dir_arg, &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    return dos::kPathNotFound;
  }
  d = opendir(dir_arg);
  if (d == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? dos::kPathNotFound
                                               : dos::FromErrno(errno);
  }
  return dos::kOk;
}

// The names go into one block: the snapshot stays small for large
// directories.
void TakeNames(DIR* d, attributes::AttributeSet attr,
               std::string_view name_pattern, NameForm form, SearchRec& rec) {
  const bool long_names = form == NameForm::kLong;
  const std::vector<PatternPart> long_pattern =
      long_names ? LongPatternParts(name_pattern) : std::vector<PatternPart>{};
  std::vector<bool> tried;
  auto long_match = [&](std::string_view name) {
    tried.assign((long_pattern.size() + 1) * (name.size() + 1), false);
    return MatchFrom(name, 0, long_pattern, 0, tried);
  };
  while (const dirent* entry = readdir(d)) {
    // A directory the search does not admit is left out at once, so the
    // snapshot's size counts the files a batch will visit.
    if (entry->d_type == DT_DIR && !attr.Has(attributes::kDirectory)) continue;
    std::string_view name = entry->d_name;
    if (!long_names) {
      if (IsDosName(name) && MatchesPattern(name, name_pattern)) {
        rec.names_.push_back(name);
      }
    } else if (!IsHiddenOrOwn(name) && long_match(name)) {
      if (IsLongSearchName(name)) {
        rec.names_.push_back(name);
      } else {
        ++rec.unnameable_;
      }
    }
  }
}

}  // namespace

dos::Error FindFirst(std::string_view pattern, attributes::AttributeSet attr,
                     SearchRec& rec, NameForm form) {
  rec = SearchRec{};
  rec.search_attr_ = attr;
  std::string_view name_pattern;
  std::string_view dir_spec = SplitDirectory(pattern, name_pattern);
  paths::HostPath dir = paths::ResolvePath(dir_spec);
  DIR* d = nullptr;
  if (dos::Error e = OpenListing(dir, d); e != dos::kOk) return e;
  TakeNames(d, attr, name_pattern, form, rec);
  closedir(d);
  rec.names_.Sort(Before);
  rec.host_dir_ = std::move(dir.path);
  return FindNext(rec);
}

namespace {

// The entry at `path`, a symbolic link followed only to a file of the
// link's owner: a link one user plants to another's file is no file of the
// directory's.  False when there is none (gone, dangling, refused).
bool StatFollowingOwnLink(const std::string& path, struct stat& st) {
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  const uid_t link_owner = st.st_uid;
  return stat(path.c_str(), &st) == 0 && st.st_uid == link_owner;
}

}  // namespace

namespace {

// What a name leads to: one file, whatever its names.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// As many of FindNext's last entries as LookAgain may ask about: more than
// any number of files taken ahead of their turns.
constexpr std::size_t kSeenKept = 256;
// A file changed this long before it was looked at changes its change time
// with any later change (the clock's steps are far shorter).
constexpr std::int64_t kSettledNs = 1'000'000'000;

std::int64_t ChangedNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 +
         st.st_ctim.tv_nsec;
}

// The entry `name` as FindNext last returned it; null when it is not kept.
const SearchRec::Seen* SeenBefore(const SearchRec& rec, std::string_view name) {
  for (auto it = rec.seen_.rbegin(); it != rec.seen_.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

// The snapshot's entry `name` as it is now: 0 (attributes, size, file) when
// it exists and matches, 2 when gone or no longer matching, 3 when the
// directory has gone.  A `before` still that file, unchanged since (change
// time well before that look), keeps its stored attributes unread.  `seen`,
// when given, gets the entry as found now.
dos::Error Look(const SearchRec& rec, const std::string& name,
                attributes::AttributeSet& attr, std::int64_t& size, FileId& id,
                const SearchRec::Seen* before = nullptr,
                SearchRec::Seen* seen = nullptr) {
  std::string path = paths::host::Join(rec.host_dir_, name);
  struct stat st;
  if (!StatFollowingOwnLink(path, st)) {
    // Gone since the snapshot, or the whole directory has gone: then the
    // search cannot go on, and says so.
    struct stat dir;
    if (stat(rec.host_dir_.c_str(), &dir) != 0 || dir.st_nlink == 0) {
      return dos::kPathNotFound;
    }
    return dos::kFileNotFound;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return dos::kFileNotFound;
  const bool unchanged =
      before != nullptr && before->settled &&
      before->device == static_cast<std::uint64_t>(st.st_dev) &&
      before->inode == static_cast<std::uint64_t>(st.st_ino) &&
      before->changed_ns == ChangedNs(st) && before->mode == st.st_mode;
  attr = unchanged ? before->attr : attributes::host::AttrOf(path, st);
  if (seen != nullptr) {
    const std::int64_t now_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    *seen = {.name = name,
             .device = static_cast<std::uint64_t>(st.st_dev),
             .inode = static_cast<std::uint64_t>(st.st_ino),
             .changed_ns = ChangedNs(st),
             .mode = st.st_mode,
             .attr = attr,
             .settled = ChangedNs(st) < now_ns - kSettledNs};
  }
  if (!rec.search_attr_.Has(attr & (attributes::kHidden | attributes::kSystem |
                                    attributes::kDirectory))) {
    return dos::kFileNotFound;
  }
  size = S_ISREG(st.st_mode) ? st.st_size : 0;
  id = {st.st_dev, st.st_ino};
  return dos::kOk;
}

// True when another name of the snapshot that is the same DOS name as the
// one at `at` leads now to a file the search would find, other than `self`
// (names that lead to one file, links of its owner's, describe it alike).
bool HasTwin(const SearchRec& rec, std::size_t at, const FileId& self) {
  const std::string_view name = rec.names_[at];
  auto leads_elsewhere = [&](std::size_t k) {
    attributes::AttributeSet attr;
    std::int64_t size = 0;
    FileId id;
    return Look(rec, std::string(rec.names_[k]), attr, size, id) == dos::kOk &&
           id != self;
  };
  for (std::size_t k = at;
       k-- > 0 && dos_text::SameDosName(rec.names_[k], name);) {
    if (leads_elsewhere(k)) return true;
  }
  for (std::size_t k = at + 1;
       k < rec.names_.size() && dos_text::SameDosName(rec.names_[k], name);
       ++k) {
    if (leads_elsewhere(k)) return true;
  }
  return false;
}

}  // namespace

dos::Error FindNext(SearchRec& rec) {
  // A search for the volume label alone: there is none.
  if (rec.search_attr_ == attributes::kVolumeId) rec.next_ = rec.names_.size();
  while (rec.next_ < rec.names_.size()) {
    const std::size_t at = rec.next_++;
    const std::string name(rec.names_[at]);
    attributes::AttributeSet attr;
    std::int64_t size = 0;
    FileId id;
    SearchRec::Seen seen;
    dos::Error e = Look(rec, name, attr, size, id, nullptr, &seen);
    if (e == dos::kFileNotFound) continue;
    if (e != dos::kOk) {
      rec.next_ = rec.names_.size();
      return e;
    }
    if (rec.seen_.size() == kSeenKept) rec.seen_.pop_front();
    rec.seen_.push_back(std::move(seen));
    rec.name.Assign(name);
    rec.attr = attr;
    rec.size = size;
    rec.ambiguous = HasTwin(rec, at, id);
    return dos::kOk;
  }
  return dos::kNoMoreFiles;
}

dos::Error LookAgain(const SearchRec& rec, std::string_view name) {
  attributes::AttributeSet attr;
  std::int64_t size = 0;
  FileId id;
  return Look(rec, std::string(name), attr, size, id, SeenBefore(rec, name));
}

dos::Error LookAgain(const SearchRec& rec, std::string_view name,
                     bool& ambiguous) {
  ambiguous = false;
  attributes::AttributeSet attr;
  std::int64_t size = 0;
  FileId id;
  dos::Error e =
      Look(rec, std::string(name), attr, size, id, SeenBefore(rec, name));
  if (e != dos::kOk) return e;
  // The snapshot is in Before's order: the first name not before `name`.
  std::size_t low = 0;
  std::size_t high = rec.names_.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (Before(rec.names_[mid], name)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < rec.names_.size() && rec.names_[low] == name) {
    ambiguous = HasTwin(rec, low, id);
  }
  return dos::kOk;
}

}  // namespace search
