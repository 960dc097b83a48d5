#pragma once
// Operations on a file's directory entry: the existence test, erase,
// rename and replace.  Names are DOS paths (paths.h); a read-only file
// (attributes.h) is neither erased nor renamed nor replaced.

#include <cstdint>
#include <string>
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
/// Has the host write the directory that holds `name` (its entries) to the
/// disk, so that a file made there stays after a power cut; 101 when that
/// fails.  A file system that cannot sync a directory counts as done.
[[nodiscard]] dos::Error SyncDirectoryOf(std::string_view name);
/// Renames within the directory; fails with 5 when `to` exists.
[[nodiscard]] dos::Error Rename(std::string_view from, std::string_view to);
/// Puts `from` (the program's own, one name) in `to`'s place in one rename,
/// so that a whole file is under `to` at every moment; it gets `to`'s
/// spelling, owner, mode and user attributes, or, for another user's `to`
/// (HeldByAnotherUser), is the directory owner's, unwritable by group and
/// others.  A `to` that links to a file of the link's owner in the same
/// directory is replaced where it points (the link stays).  5: `to`
/// read-only, with a second name, or any other link; 32: `to` is no longer
/// `unchanged`; 101: only the directory's sync after the rename failed.
[[nodiscard]] dos::Error Replace(
    std::string_view from, std::string_view to,
    const files::FileIdentity* unchanged = nullptr);

/// True for the open `file` when it must not be written in place: in an o+w
/// directory, of none of the directory's owner, root or the program's user,
/// so its maker could change what is written; only where the program can
/// replace it (root, the owner, or not sticky).  In a directory only its
/// group may write to, no file is another user's: its members are trusted.
bool HeldByAnotherUser(const files::ByteFile& file);

/// Puts a `name` HeldByAnotherUser out of its maker's hands: a copy under
/// `copy_name` (what stands there goes first) replaces it, with its bytes,
/// attributes (read-only stays) and mode less write for group and others.
/// kOk also when nothing needed it (no such file, not another user's, no
/// file the program opens); else the error, the file left as it was.
[[nodiscard]] dos::Error TakeOver(std::string_view name,
                                  std::string_view copy_name);

/// What a name of the current directory holds, as the batch meets its
/// catalog and its log there.
struct EntryLook {
  enum class Kind : std::uint8_t {
    kMissing,
    kFile,  // a regular file with one name (through a link followed)
    kDirectory,
    kFifo,
    kCharacterDevice,
    kBlockDevice,
    kSocket,
    kRefusedLink,  // a symbolic link the program does not follow (files.h)
    kSecondName,   // a regular file with another name (a hard link)
  };
  Kind kind = Kind::kMissing;
  /// The owner of what the name holds; of the link itself for a link not
  /// followed.
  std::uint32_t owner = 0;
  /// The name as spelt in the directory.
  std::string name;
  /// For a file: read-only (attributes.h), and HeldByAnotherUser.
  bool read_only = false;
  bool another_users = false;
};
EntryLook Look(std::string_view name);
/// "a directory", "a FIFO", ... for a message.
std::string_view KindText(EntryLook::Kind kind);
/// The login name of the user `uid`, or the number where there is none.
std::string UserName(std::uint32_t uid);

}  // namespace file_ops
