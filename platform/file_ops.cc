// Erase, rename and replace on the host.  Read-only is refused here
// (attributes.h), since as root the kernel would not refuse it.

#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/attributes.h"
#include "platform/files.h"
#include "platform/paths.h"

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
  if (S_ISREG(st.st_mode) && attributes::host::IsReadOnly(host.path, st)) {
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
  if (S_ISREG(st.st_mode) && attributes::host::IsReadOnly(source.path, st)) {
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

// What the file in place stood for besides its bytes: its owner, its mode
// and its user extended attributes other than the DOS attribute byte (a
// replaced file starts with no DOS attributes), given to the file that
// takes its place.  Best effort: a mode or owner the host refuses stays.
void TakeOverOwnership(const std::string& old_path, const struct stat& old_st,
                       const std::string& new_path) {
  if (chown(new_path.c_str(), old_st.st_uid, old_st.st_gid) != 0) {
    // Only a privileged program can give a file away.
  }
  (void)chmod(new_path.c_str(), old_st.st_mode & 07777);
  attributes::host::CopyUserXattrs({.path = old_path}, {.path = new_path},
                                   /*with_dos_attrib=*/false);
}

}  // namespace

dos::Error Replace(std::string_view from, std::string_view to) {
  paths::HostPath source;
  struct stat st;
  if (dos::Error e = paths::host::Locate(from, source, st); e != dos::kOk) {
    return e;
  }
  if (!S_ISREG(st.st_mode)) return dos::kAccessDenied;
  paths::HostPath target = paths::ResolvePath(to);
  if (target.error != dos::kOk) return dos::kPathNotFound;
  std::string place = target.path;
  struct stat existing;
  if (lstat(place.c_str(), &existing) == 0) {
    if (S_ISLNK(existing.st_mode)) {
      // A file linked within the directory is replaced where it lives; the
      // link stays.  A link that leads out of the directory is refused.
      if (dos::Error e = files::host::SameDirectoryTarget(target.path, place);
          e != dos::kOk) {
        return e;
      }
      if (stat(place.c_str(), &existing) != 0) return dos::FromErrno(errno);
    }
    if (!S_ISREG(existing.st_mode)) return dos::kAccessDenied;
    if (attributes::host::IsReadOnly(place, existing)) {
      return dos::kAccessDenied;
    }
    TakeOverOwnership(place, existing, source.path);
  }
  if (rename(source.path.c_str(), place.c_str()) != 0) {
    return errno == EXDEV ? dos::kNotSameDevice : dos::FromErrno(errno);
  }
  return dos::kOk;
}

}  // namespace file_ops
