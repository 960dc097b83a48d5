#pragma once
// Operations on a file's directory entry: the existence test, erase,
// rename and replace.  Names are DOS paths (paths.h); a read-only file
// (attributes.h) is neither erased nor renamed nor replaced.

#include <string_view>

#include "platform/core/dos.h"
#include "platform/fs/files.h"

namespace file_ops {

/// True for an existing regular file (a link to one counts); nothing is
/// opened.  A test that opened the file for writing would fail for every
/// user but its owner, and make every other start of a program under test
/// fail for a moment ("text file busy").
bool FileExists(std::string_view name);

[[nodiscard]] dos::Error Erase(std::string_view name);
/// Renames within the directory; fails with 5 when `to` exists.
[[nodiscard]] dos::Error Rename(std::string_view from, std::string_view to);
/// Puts `from`, a file of the program's own with one name, in the place of
/// `to` in one atomic step: at every moment a complete file exists under
/// `to`.  An existing `to` keeps its host spelling and gives the new file
/// its owner, group, mode and user extended attributes (the DOS attributes
/// among them) before the rename; a read-only `to`, or one with a second
/// name, is refused with 5.  A `to` that is a symbolic link is replaced
/// where it points when that is a regular file of the link's owner in the
/// same directory (the link stays); any other link is refused with 5.
/// With `unchanged`, `to` must still be that file (the one the new file was
/// made from): another program's save or write since is refused with 32, and
/// nothing is replaced.
[[nodiscard]] dos::Error Replace(
    std::string_view from, std::string_view to,
    const files::FileIdentity* unchanged = nullptr);

}  // namespace file_ops
