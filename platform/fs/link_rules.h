#pragma once
// The opening of host files and directories under the link rules: where a
// symbolic link may lead, a second name, a read-only file, an open on
// another user's behalf.  Part of files.h, which callers include.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/dos.h"

struct stat;

namespace files {

/// What an open does with a symbolic link in the last component.
enum class Links : std::uint8_t {
  /// Followed wherever it points.
  kFollow,
  /// Followed only to a file that belongs to the link's owner too, and is
  /// not a link itself: a link one user plants never leads the program to
  /// another user's file.  Any other link is refused (5).
  kSameOwner,
  /// As kSameOwner, and only to a file in the link's own directory (a user
  /// may link `descript.ion` and `DESCRIPT.ION`), so nothing outside the
  /// directory is opened, changed or cut.
  kSameDirectory,
  /// Refused (5).
  kNever,
};

/// A user and the one group that user has, for an open done on that
/// user's behalf (OpenOptions::as).
struct UserIds {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  bool operator==(const UserIds&) const = default;
};

struct OpenOptions {
  Links links = Links::kFollow;
  /// Refuse (5) a file with a second name (a hard link) for reading too:
  /// one that an archive or another user could have linked to a file
  /// elsewhere.  A file opened for writing must always have one name.
  bool single_link = false;
  /// A file created in a directory of another user's belongs to the
  /// directory's owner and group from the moment it has its name, where
  /// the program may give it away (as root): the owner's own later runs
  /// can change it.
  bool give_to_directory_owner = false;
  /// Reading as root: opened only when `as` (uid, gid, no supplementary
  /// group) may read it too, judged by the kernel on the file reopened under
  /// `as`'s file system identity, as for a child handed the descriptor; the
  /// directories on the way are root's to pass.  Otherwise 5.  Without root,
  /// and for uid 0, nothing more is checked.
  std::optional<UserIds> as;
};

/// Which file a name held at one moment, and in what state: another
/// program's save (a new file renamed in) or write shows as a difference.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t changed_ns = 0;  // the change time
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace files

// The opening of host files, for the rest of platform/ only.
namespace files::host {

/// What an open of a host entry accepts.
struct OpenRules {
  Links links = Links::kFollow;
  bool single_link = false;
  bool give_to_directory_owner = false;
  /// A directory is opened too (otherwise refused with 5).
  bool directories = false;
  /// As in OpenOptions.
  std::optional<UserIds> as;
};

/// A host path split into its directory, held open where it is not the
/// working directory, and the name of the entry in it.  Every call on the
/// entry goes through the directory held: a rename of anything on the way
/// meanwhile cannot make it another entry.
struct DirEntry {
  DirEntry() = default;
  ~DirEntry();
  DirEntry(const DirEntry&) = delete;
  DirEntry& operator=(const DirEntry&) = delete;
  /// The directory for the *at calls.
  int Dir() const;
  int dir_fd = -1;
  bool borrowed = false;  // `dir_fd` is another's, left open
  std::string dir;        // host path of the directory; "." for the working one
  std::string name;       // the entry's name in it
};
[[nodiscard]] dos::Error OpenDirectoryOf(const std::string& path,
                                         DirEntry& entry);

/// The name in its own directory that the symbolic link `link` leads to,
/// when it leads to an entry of that directory; 5 for a link that leads
/// anywhere else, 2 for a link whose directory part is missing.
[[nodiscard]] dos::Error SameDirectoryTarget(const DirEntry& link,
                                             std::string& name);

/// Opens a host path without blocking on a FIFO or device or taking a
/// terminal; a last-component link under `rules.links`, never when creating
/// (made exclusively).  Checked on the descriptor: a regular file (or asked
/// directory), one name when written or asked, not read-only when written.
/// `opened_name`: the entry's or a kSameDirectory link's; `looked`: its lstat.
[[nodiscard]] dos::Error OpenEntry(const std::string& path, int flags,
                                   const OpenRules& rules, int& fd,
                                   struct stat& st,
                                   std::string* opened_name = nullptr,
                                   const struct stat* looked = nullptr);
/// The identity of the file `st` describes.
FileIdentity IdentityOf(const struct stat& st);

/// OpenEntry for a regular file only.
[[nodiscard]] dos::Error OpenRegular(const std::string& path, int flags,
                                     const OpenRules& rules, int& fd,
                                     struct stat& st,
                                     std::string* opened_name = nullptr,
                                     const struct stat* looked = nullptr);
/// OpenRegular for the entry `name` of the directory held as `dir_fd`, in
/// any letter case (TextFile::ResetIn).
[[nodiscard]] dos::Error OpenRegularIn(int dir_fd, std::string_view name,
                                       int flags, const OpenRules& rules,
                                       int& fd, struct stat& st);

/// The OpenRules that OpenOptions stand for.
OpenRules RulesOf(const OpenOptions& options);

/// Resolves the DOS name `name` (in any letter case unless `any_case` is
/// false) and opens it as a regular file under `rules`, emptied when
/// `truncate`; `host_path` gets the host path it was opened under.
[[nodiscard]] dos::Error OpenDosName(std::string_view name, int flags,
                                     const OpenRules& rules, bool truncate,
                                     int& fd, std::string& host_path,
                                     struct stat& st, bool any_case = true);

}  // namespace files::host
