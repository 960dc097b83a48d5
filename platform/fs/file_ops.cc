// Erase, rename and replace on the host.  Read-only is refused here
// (attributes.h), since as root the kernel would not refuse it.

#include "platform/fs/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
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

}  // namespace

dos::Error Replace(std::string_view from, std::string_view to,
                   const files::FileIdentity* unchanged) {
  paths::HostPath source = paths::ResolvePath(from);
  if (source.error != dos::kOk) return source.error;
  // The new file is the program's own, never a link, with no other name.
  FdCloser copy;
  struct stat st;
  if (dos::Error e = files::host::OpenRegular(
          source.path, O_RDONLY,
          {.links = files::Links::kNever, .single_link = true}, copy.fd, st);
      e != dos::kOk) {
    return e;
  }
  if (st.st_uid != geteuid()) return dos::kAccessDenied;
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
  struct stat existing;
  if (fstatat(place.Dir(), place.name.c_str(), &existing,
              AT_SYMLINK_NOFOLLOW) == 0) {
    FdCloser old;
    // A file linked within the directory is replaced where it lives, under
    // the name it was opened by; the link stays.
    if (dos::Error e = files::host::OpenRegular(
            target.path, O_RDONLY,
            {.links = files::Links::kSameDirectory, .single_link = true},
            old.fd, existing, &place.name);
        e != dos::kOk) {
      return e;
    }
    if (stored_attrib::IsReadOnly(old.fd, existing)) {
      return dos::kAccessDenied;
    }
    if (unchanged != nullptr &&
        files::host::IdentityOf(existing) != *unchanged) {
      return dos::kSharingViolation;
    }
    race_hooks::Reach(race_hooks::Point::kReplacing);
    TakeOverOwnership(old.fd, existing, copy.fd);
  }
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
  return dos::kOk;
}

}  // namespace file_ops
