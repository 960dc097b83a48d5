// Erase, rename and replace on the host.  Read-only is refused here
// (attributes.h), since as root the kernel would not refuse it.

#include "platform/fs/file_ops.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/sys.h"
#include "platform/fs/attributes.h"
#include "platform/fs/files.h"
#include "platform/fs/paths.h"
#include "platform/fs/race_hooks.h"
#include "platform/fs/stored_attrib.h"

namespace file_ops {

bool FileExists(std::string_view name) {
  paths::HostPath host = paths::ResolvePath(name);
  struct stat st;
  return host.error == dos::kOk && stat(host.path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

dos::Error Erase(std::string_view name) {
  paths::HostPath host;
  struct stat st;
  if (dos::Error e = paths::host::Locate(name, host, st); e != dos::kOk) {
    return e;
  }
  if (S_ISDIR(st.st_mode)) return dos::kAccessDenied;
  if (S_ISREG(st.st_mode) && stored_attrib::IsReadOnly(host.path, st)) {
    return dos::kAccessDenied;
  }
  if (unlink(host.path.c_str()) != 0) return dos::FromErrno(errno);
  return dos::kOk;
}

dos::Error Rename(std::string_view from, std::string_view to) {
  paths::HostPath source;
  struct stat st;
  if (dos::Error e = paths::host::Locate(from, source, st); e != dos::kOk) {
    return e;
  }
  if (S_ISREG(st.st_mode) && stored_attrib::IsReadOnly(source.path, st)) {
    return dos::kAccessDenied;
  }
  paths::HostPath target = paths::ResolvePath(to);
  if (target.error != dos::kOk) return dos::kPathNotFound;
  struct stat existing;
  if (lstat(target.path.c_str(), &existing) == 0) return dos::kAccessDenied;
  if (renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(),
                RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err != EINVAL && err != ENOSYS) {
      return err == EEXIST ? dos::kAccessDenied : dos::FromErrno(err);
    }
    // A file system without the no-replace flag: the check above has to do.
    if (rename(source.path.c_str(), target.path.c_str()) != 0) {
      return dos::FromErrno(errno);
    }
  }
  return dos::kOk;
}

namespace {

struct FdCloser {
  int fd = -1;
  ~FdCloser() { sys::CloseFd(fd); }
};

// What the file in place stood for besides its bytes: its owner, its mode
// and its user extended attributes, the DOS attributes among them, given to
// the file that takes its place before it has the name, so the hidden
// catalog never shows unhidden.  All on the open files.  Best effort: a
// mode or owner the host refuses stays.
void TakeOverOwnership(int old_fd, const struct stat& old_st, int new_fd) {
  if (fchown(new_fd, old_st.st_uid, old_st.st_gid) != 0) {
    // Only a privileged program can give a file away.
  }
  // After the owner, since a change of owner strips the set-id bits.
  (void)fchmod(new_fd, old_st.st_mode & 07777);
  attributes::host::CopyUserXattrs({.fd = old_fd}, {.fd = new_fd},
                                   /*with_dos_attrib=*/true);
}

// The rule of HeldByAnotherUser on the file's and its directory's stat.
bool AnotherUsers(const struct stat& file, const struct stat& dir) {
  const uid_t self = geteuid();
  if ((dir.st_mode & S_IWOTH) == 0 || file.st_uid == dir.st_uid ||
      file.st_uid == 0 || file.st_uid == self) {
    return false;
  }
  // In a sticky directory only root and the directory's owner may put
  // another file in its place.
  return self == 0 || self == dir.st_uid || (dir.st_mode & S_ISVTX) == 0;
}

// In place of another user's file: the directory's owner's and group's
// (where the program may give it away), never writable by group or others,
// with the old file's attributes.
void GiveToDirectoryOwner(int old_fd, const struct stat& old_st,
                          const struct stat& dir_st, int new_fd) {
  if (geteuid() == 0 && fchown(new_fd, dir_st.st_uid, dir_st.st_gid) != 0) {
    // Stays root's: still out of its maker's hands.
  }
  (void)fchmod(new_fd, old_st.st_mode & 0777 & ~(S_IWGRP | S_IWOTH));
  attributes::host::CopyUserXattrs({.fd = old_fd}, {.fd = new_fd},
                                   /*with_dos_attrib=*/true);
}

// `dir` may be opened only as a path (O_PATH), which cannot be synced: the
// directory is opened again through it.  One the user may write in but not
// read (mode -wx) cannot be opened so: the host syncs it in its own time.
dos::Error SyncDirectoryAt(int dir) {
  int fd = sys::OpenAt(dir, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return dos::kOk;
  const int r = sys::Retry([&] { return fsync(fd); });
  sys::CloseFd(fd);
  return r == 0 || r == -EINVAL || r == -EROFS ? dos::kOk
                                               : dos::kDiskWriteError;
}

// The file to put in place, opened as `copy` (its entry `st`): the
// program's own, never a link, with no other name.
dos::Error OpenOwnCopy(const std::string& path, int& copy, struct stat& st) {
  if (dos::Error e = files::host::OpenRegular(
          path, O_RDONLY, {.links = files::Links::kNever, .single_link = true},
          copy, st);
      e != dos::kOk) {
    return e;
  }
  if (st.st_uid != geteuid()) return dos::kAccessDenied;
  return dos::kOk;
}

// The file now at `target`, when there is one, checked and its owner, mode
// and attributes handed to `copy`; `place.name` becomes the name it was
// opened by.
dos::Error TakeOverExisting(const std::string& target,
                            files::host::DirEntry& place, int copy,
                            const files::FileIdentity* unchanged,
                            bool read_only_too) {
  struct stat existing;
  if (fstatat(place.Dir(), place.name.c_str(), &existing,
              AT_SYMLINK_NOFOLLOW) != 0) {
    return dos::kOk;
  }
  FdCloser old;
  // A file linked within the directory is replaced where it lives, under
  // the name it was opened by; the link stays.
  if (dos::Error e = files::host::OpenRegular(
          target, O_RDONLY,
          {.links = files::Links::kSameDirectory, .single_link = true}, old.fd,
          existing, &place.name);
      e != dos::kOk) {
    return e;
  }
  if (!read_only_too && stored_attrib::IsReadOnly(old.fd, existing)) {
    return dos::kAccessDenied;
  }
  if (unchanged != nullptr && files::host::IdentityOf(existing) != *unchanged) {
    return dos::kSharingViolation;
  }
  race_hooks::Reach(race_hooks::Point::kReplacing);
  struct stat dir_st;
  if (fstatat(place.Dir(), ".", &dir_st, 0) != 0) {
    return dos::FromErrno(errno);
  }
  if (AnotherUsers(existing, dir_st)) {
    GiveToDirectoryOwner(old.fd, existing, dir_st, copy);
  } else {
    TakeOverOwnership(old.fd, existing, copy);
  }
  return dos::kOk;
}

// The copy `copy_entry` (its entry `st`) renamed into `place`, and the
// directory synced.
dos::Error RenameInto(const files::host::DirEntry& copy_entry,
                      const struct stat& st, const files::host::DirEntry& place,
                      const files::FileIdentity* unchanged) {
  // And just before the rename, once more: another program's save since
  // is never overwritten.
  struct stat current;
  if (unchanged != nullptr &&
      (fstatat(place.Dir(), place.name.c_str(), &current,
               AT_SYMLINK_NOFOLLOW) != 0 ||
       files::host::IdentityOf(current) != *unchanged)) {
    return dos::kSharingViolation;
  }
  // The name must still hold the file that was made ready: a file renamed
  // over it meanwhile is not put in the original's place.
  struct stat now;
  if (fstatat(copy_entry.Dir(), copy_entry.name.c_str(), &now,
              AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
    return dos::kAccessDenied;
  }
  if (renameat(copy_entry.Dir(), copy_entry.name.c_str(), place.Dir(),
               place.name.c_str()) != 0) {
    return errno == EXDEV ? dos::kNotSameDevice : dos::FromErrno(errno);
  }
  // Until the directory is on the disk a power cut may bring back the old
  // entry, or none.
  return SyncDirectoryAt(place.Dir());
}

// Replace; `read_only_too` for a take-over, which keeps a read-only file
// read-only.
dos::Error ReplaceEntry(std::string_view from, std::string_view to,
                        const files::FileIdentity* unchanged,
                        bool read_only_too) {
  paths::HostPath source = paths::ResolvePath(from);
  if (source.error != dos::kOk) return source.error;
  FdCloser copy;
  struct stat st;
  if (dos::Error e = OpenOwnCopy(source.path, copy.fd, st); e != dos::kOk) {
    return e;
  }
  files::host::DirEntry copy_entry;
  if (dos::Error e = files::host::OpenDirectoryOf(source.path, copy_entry);
      e != dos::kOk) {
    return e;
  }
  paths::HostPath target = paths::ResolvePath(to);
  if (target.error != dos::kOk) return dos::kPathNotFound;
  files::host::DirEntry place;
  if (dos::Error e = files::host::OpenDirectoryOf(target.path, place);
      e != dos::kOk) {
    return e;
  }
  if (dos::Error e = TakeOverExisting(target.path, place, copy.fd, unchanged,
                                      read_only_too);
      e != dos::kOk) {
    return e;
  }
  return RenameInto(copy_entry, st, place, unchanged);
}

}  // namespace

dos::Error SyncDirectoryOf(std::string_view name) {
  paths::HostPath host = paths::ResolvePath(name);
  if (host.error != dos::kOk) return host.error;
  files::host::DirEntry place;
  if (dos::Error e = files::host::OpenDirectoryOf(host.path, place);
      e != dos::kOk) {
    return e;
  }
  return SyncDirectoryAt(place.Dir());
}

dos::Error Replace(std::string_view from, std::string_view to,
                   const files::FileIdentity* unchanged) {
  return ReplaceEntry(from, to, unchanged, /*read_only_too=*/false);
}

bool HeldByAnotherUser(const files::ByteFile& file) {
  struct stat st;
  if (!file.IsOpen() || fstat(file.Handle(), &st) != 0) return false;
  files::host::DirEntry entry;
  struct stat dir_st;
  return files::host::OpenDirectoryOf(file.HostPath(), entry) == dos::kOk &&
         fstatat(entry.Dir(), ".", &dir_st, 0) == 0 && AnotherUsers(st, dir_st);
}

namespace {

// A few tries against a maker who keeps writing the file meanwhile.
constexpr int kTakeOverTries = 4;

// Copies the open file `from` into a new file `copy_name` of the
// program's own; the file's identity as copied in `copied`.
dos::Error CopyAside(int from, std::string_view copy_name,
                     files::FileIdentity& copied) {
  files::ByteFile copy;
  const files::CreateOptions fresh = {.as_spelt = true, .exclusive = true};
  dos::Error made = copy.Create(copy_name, fresh);
  if (made != dos::kOk) {
    (void)Erase(copy_name);  // a failure shows in the Create
    made = copy.Create(copy_name, fresh);
  }
  if (made != dos::kOk) return made;
  struct stat st;
  if (fstat(from, &st) != 0) return dos::FromErrno(errno);
  copied = files::host::IdentityOf(st);
  std::vector<char> block(64 * 1024);
  for (off_t at = 0;;) {
    const ssize_t got = sys::ReadAt(from, block.data(), block.size(), at);
    if (got < 0) return dos::kDiskReadError;
    if (got == 0) break;
    if (dos::Error e = copy.Write(block.data(), static_cast<std::size_t>(got)))
      return e;
    at += got;
  }
  if (dos::Error e = copy.Sync()) return e;
  return copy.Close();
}

}  // namespace

dos::Error TakeOver(std::string_view name, std::string_view copy_name) {
  paths::HostPath host = paths::ResolvePath(name);
  if (host.error != dos::kOk) return dos::kOk;
  for (int attempt = 1;; ++attempt) {
    FdCloser file;
    struct stat st;
    if (files::host::OpenRegular(
            host.path, O_RDONLY,
            {.links = files::Links::kSameDirectory, .single_link = true},
            file.fd, st) != dos::kOk) {
      return dos::kOk;  // nothing here that the program writes as a file
    }
    files::host::DirEntry entry;
    struct stat dir_st;
    if (dos::Error e = files::host::OpenDirectoryOf(host.path, entry)) return e;
    if (fstatat(entry.Dir(), ".", &dir_st, 0) != 0) {
      return dos::FromErrno(errno);
    }
    if (!AnotherUsers(st, dir_st)) return dos::kOk;
    files::FileIdentity copied;
    dos::Error e = CopyAside(file.fd, copy_name, copied);
    if (e == dos::kOk) {
      e = ReplaceEntry(copy_name, name, &copied, /*read_only_too=*/true);
    }
    if (e == dos::kOk) return e;
    (void)Erase(copy_name);  // the copy goes
    if (e != dos::kSharingViolation || attempt == kTakeOverTries) return e;
  }
}

namespace {

// Looked at as the program opens it: what a link followed leads to, its
// entry in `st`.  The kind of the look when it leads to no file.
std::optional<EntryLook::Kind> FollowLink(const std::string& path,
                                          struct stat& st) {
  using Kind = EntryLook::Kind;
  std::string target;
  files::host::DirEntry entry;
  if (files::host::OpenDirectoryOf(path, entry) != dos::kOk ||
      files::host::SameDirectoryTarget(entry, target) != dos::kOk) {
    return Kind::kRefusedLink;
  }
  struct stat target_st;
  if (fstatat(entry.Dir(), target.c_str(), &target_st, AT_SYMLINK_NOFOLLOW) !=
      0) {
    // A link to nothing: the name leads to no file.
    return errno == ENOENT ? Kind::kMissing : Kind::kRefusedLink;
  }
  if (S_ISLNK(target_st.st_mode) || target_st.st_uid != st.st_uid) {
    return Kind::kRefusedLink;
  }
  st = target_st;
  return std::nullopt;
}

// The kind of an entry that is no regular file.
EntryLook::Kind KindOfOther(const struct stat& st) {
  using Kind = EntryLook::Kind;
  if (S_ISDIR(st.st_mode)) return Kind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return Kind::kFifo;
  if (S_ISCHR(st.st_mode)) return Kind::kCharacterDevice;
  if (S_ISBLK(st.st_mode)) return Kind::kBlockDevice;
  return Kind::kSocket;
}

}  // namespace

EntryLook Look(std::string_view name) {
  using Kind = EntryLook::Kind;
  EntryLook look;
  paths::HostPath host;
  struct stat st;
  if (paths::host::Locate(name, host, st) != dos::kOk) return look;
  const std::size_t slash = host.path.rfind('/');
  look.name =
      slash == std::string::npos ? host.path : host.path.substr(slash + 1);
  look.owner = st.st_uid;
  if (S_ISLNK(st.st_mode)) {
    if (std::optional<Kind> refused = FollowLink(host.path, st)) {
      look.kind = *refused;
      return look;
    }
  }
  if (!S_ISREG(st.st_mode)) {
    look.kind = KindOfOther(st);
    return look;
  }
  look.kind = st.st_nlink == 1 ? Kind::kFile : Kind::kSecondName;
  files::host::DirEntry entry;
  struct stat dir_st;
  look.another_users =
      files::host::OpenDirectoryOf(host.path, entry) == dos::kOk &&
      fstatat(entry.Dir(), ".", &dir_st, 0) == 0 && AnotherUsers(st, dir_st);
  look.read_only = stored_attrib::IsReadOnly(host.path, st);
  return look;
}

std::string_view KindText(EntryLook::Kind kind) {
  using Kind = EntryLook::Kind;
  switch (kind) {
    case Kind::kMissing:
      return "missing";
    case Kind::kFile:
      return "a file";
    case Kind::kDirectory:
      return "a directory";
    case Kind::kFifo:
      return "a FIFO";
    case Kind::kCharacterDevice:
      return "a character device";
    case Kind::kBlockDevice:
      return "a block device";
    case Kind::kSocket:
      return "a socket";
    case Kind::kRefusedLink:
      return "a link to a file it may not lead to";
    case Kind::kSecondName:
      return "a file with a second name";
  }
  return "something else";
}

std::string UserName(std::uint32_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(),
                 &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

}  // namespace file_ops
