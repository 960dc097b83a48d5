#pragma once
// Drives, current directories, DOS path resolution and the directory search.
//
// One drive exists, C:, whose root is the host root; its current directory
// is the process's working directory.  Tests may map further letters to host
// directories.  The current drive's current directory is always the
// process's working directory, so child programs run there.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/short_string.h"

namespace dos {

/// 0 = A.
std::uint8_t GetCurrentDrive();
/// Makes the drive current if it exists; reports nothing (read it back).
void SetCurrentDrive(std::uint8_t drive);
/// The current directory of a drive (1 = A, 0 = the current drive), without
/// drive letter or leading backslash ("" for a root); 15 for a drive that
/// does not exist.
Error GetCurrentDir(std::uint8_t drive, std::string& path);
/// Changes the current directory of the path's drive (the current drive
/// without a prefix); 3 when it is not a directory.
Error ChangeDir(std::string_view path);

/// For tests: maps a drive letter to a host directory (its root); an empty
/// host directory removes the mapping.  C: cannot be remapped.
void MapDrive(char letter, const std::string& host_root);

/// A DOS path resolved to the host.
struct HostPath {
  std::string path;   // host path, existing components in host spelling
  Error error = kOk;  // 3 when a directory on the way does not exist,
                      // 15 for a drive that does not exist
};
/// Resolves a DOS path: drive prefix, `\` and `/` as separators, each
/// existing component found ignoring ASCII case (an exact match wins; among
/// case variants the first in byte order).  A missing last component keeps
/// the spelling given.
/// With `any_case_last` false, a last component that does not exist as
/// spelt is not looked for under other cases (one directory scan saved).
HostPath ResolvePath(std::string_view dos_path, bool any_case_last = true);
/// The DOS form of a host path on drive C: ("C:\" + the path with `\`).
std::string DosFormOf(const std::string& host_path);

/// The running executable's full path in DOS form, empty when unknown.
std::string ProgramPath();

/// The state of a directory search: a snapshot taken by FindFirst, sorted
/// by upper-cased name, handed back to each FindNext.
struct SearchRec {
  ShortString<12> name{};
  std::uint8_t attr = 0;
  std::int64_t size = 0;

  /// The number of names in the snapshot.
  std::size_t Total() const { return names_.size(); }
  /// The current entry's place among them, from 1; names the search
  /// skipped count as passed.
  std::size_t Number() const { return next_; }

  // Search state.
  std::string host_dir_;
  std::uint8_t search_attr_ = 0;
  std::vector<ShortString<12>> names_;
  std::size_t next_ = 0;
};
/// Finds the first entry matching `pattern` (DOS wildcards, 8.3 rules) whose
/// hidden, system and directory bits are all admitted by `attr`; 18 when
/// none, 3 when the directory does not exist.
Error FindFirst(std::string_view pattern, std::uint8_t attr, SearchRec& rec);
/// The next entry of the snapshot that still exists and still matches; 18
/// at the end.
Error FindNext(SearchRec& rec);

/// True for a valid 8.3 name (what the search can see).
bool IsDosName(std::string_view name);
/// The DOS match of a name against a pattern: both padded to 8+3, `*` fills
/// its field with `?`, `?` matches any character or the pad, ASCII case
/// ignored.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace dos
