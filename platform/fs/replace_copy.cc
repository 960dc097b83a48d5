#include "platform/fs/replace_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "platform/core/sys.h"
#include "platform/fs/attributes.h"
#include "platform/fs/paths.h"
#include "platform/fs/stored_attrib.h"

namespace replace_copy {
namespace {

/// "~NP" and five hexadecimal digits, extension TMP: an 8.3 name, so the
/// copy can be opened through its DOS path.
std::string CopyName(std::mt19937& random) {
  char name[16];
  std::snprintf(name, sizeof name, "~NP%05X.TMP",
                static_cast<unsigned>(random() & 0xFFFFF));
  return name;
}

dos::Error CopyContents(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = sys::Read(from, buffer.data(), buffer.size());
    if (got < 0) return dos::kDiskReadError;
    if (got == 0) return dos::kOk;
    if (int r = sys::WriteAll(to, buffer.data(), static_cast<std::size_t>(got));
        r != 0) {
      return r == -ENOSPC ? dos::kDiskWriteError : dos::FromErrno(-r);
    }
  }
}

dos::Error SyncDirectory(const std::string& dir) {
  int fd = sys::Open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return dos::FromErrno(-fd);
  const int r = sys::Retry([&] { return fsync(fd); });
  sys::CloseFd(fd);
  // Some file systems cannot sync a directory; the rename stands anyway.
  return r == 0 || r == -EINVAL ? dos::kOk : dos::FromErrno(-r);
}

/// The original opened as `from` (its entry `st`): a regular file, not
/// read-only, in a directory `dir` the owner may write in.
dos::Error OpenOriginal(const std::string& original, const std::string& dir,
                        int& from, struct stat& st) {
  from = sys::Open(original.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (from < 0) return dos::FromErrno(-from);
  if (fstat(from, &st) != 0 || !S_ISREG(st.st_mode) ||
      stored_attrib::IsReadOnly(from, st)) {
    sys::CloseFd(from);
    return dos::kAccessDenied;
  }
  struct stat dir_st;
  if (stat(dir.c_str(), &dir_st) != 0 || (dir_st.st_mode & S_IWUSR) == 0) {
    sys::CloseFd(from);
    return dos::kAccessDenied;
  }
  return dos::kOk;
}

/// A new file of a free copy name in `dir`, its path in `copy`; the
/// negative errno when none could be made.
int CreateCopyIn(const std::string& dir, std::string& copy) {
  std::mt19937 random(std::random_device{}());
  int to = -1;
  for (int attempt = 0; attempt < 100 && to < 0; ++attempt) {
    copy = dir == "/" ? "/" + CopyName(random) : dir + "/" + CopyName(random);
    to = sys::Open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0600);
    if (to != -EEXIST) break;
  }
  return to;
}

/// `to` made a copy of `from` (whose entry is `st`); closes both.
dos::Error FillCopy(int& from, int& to, const struct stat& st) {
  dos::Error err = CopyContents(from, to);
  // The extended attributes in the user name space (user.DOSATTRIB among
  // them: hidden, system, archive) go with the contents.
  if (err == dos::kOk) {
    attributes::host::CopyUserXattrs({.fd = from}, {.fd = to},
                                     /*with_dos_attrib=*/true);
  }
  sys::CloseFd(from);
  // The owner too, where we may set it (as root); a failure changes nothing
  // that matters to the program.  Before the mode, which a change of owner
  // may strip of its set-id bits.
  if (err == dos::kOk && fchown(to, st.st_uid, st.st_gid) != 0) {
    // Not the owner's to give away: the copy stays ours.
  }
  if (err == dos::kOk && fchmod(to, st.st_mode & 07777) != 0) {
    err = dos::FromErrno(errno);
  }
  if (int r = sys::Close(to); r != 0 && err == dos::kOk) {
    err = dos::FromErrno(-r);
  }
  return err;
}

}  // namespace

ReplacementCopy::~ReplacementCopy() { Discard(); }

dos::Error ReplacementCopy::Make(std::string_view name) {
  Discard();
  paths::HostPath host = paths::ResolvePath(name);
  if (host.error != dos::kOk) return host.error;
  std::optional<std::string> real = paths::host::RealPath(host.path);
  if (!real) return dos::FromErrno(errno);
  const std::string& original = *real;

  std::string dir = paths::host::DirectoryOf(original);
  int from = -1;
  struct stat st;
  if (dos::Error e = OpenOriginal(original, dir, from, st); e != dos::kOk) {
    return e;
  }
  std::string copy;
  int to = CreateCopyIn(dir, copy);
  if (to < 0) {
    sys::CloseFd(from);
    return dos::FromErrno(-to);
  }
  if (dos::Error err = FillCopy(from, to, st); err != dos::kOk) {
    unlink(copy.c_str());
    return err;
  }
  original_ = original;
  copy_ = copy;
  name_ = paths::DosFormOf(copy);
  return dos::kOk;
}

dos::Error ReplacementCopy::Commit() {
  if (copy_.empty()) return dos::kFileNotFound;
  int fd = sys::Open(copy_.c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) return dos::FromErrno(-fd);
  const int r = sys::Retry([&] { return fsync(fd); });
  sys::CloseFd(fd);
  if (r != 0) return dos::FromErrno(-r, dos::kDiskWriteError);
  if (rename(copy_.c_str(), original_.c_str()) != 0) {
    return dos::FromErrno(errno);
  }
  copy_.clear();
  name_.clear();
  return SyncDirectory(paths::host::DirectoryOf(original_));
}

Obstacle ObstacleTo(std::string_view name) {
  Obstacle obstacle;
  paths::HostPath host = paths::ResolvePath(name);
  if (host.error != dos::kOk) return obstacle;
  std::optional<std::string> real = paths::host::RealPath(host.path);
  if (!real) return obstacle;
  obstacle.file = *real;
  obstacle.directory = paths::host::DirectoryOf(*real);
  const uid_t me = geteuid();
  int fd = sys::Open(real->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) {
    obstacle.owns_file = me == 0 || st.st_uid == me;
    obstacle.file_read_only = stored_attrib::ModeIsReadOnly(st);
    obstacle.attribute_read_only =
        !obstacle.file_read_only && stored_attrib::IsReadOnly(fd, st);
  }
  sys::CloseFd(fd);
  struct stat dir_st;
  if (stat(obstacle.directory.c_str(), &dir_st) == 0) {
    obstacle.owns_directory = me == 0 || dir_st.st_uid == me;
    // The copy is created there and renamed over the file: both need the
    // directory written.
    const bool refused = faccessat(AT_FDCWD, obstacle.directory.c_str(),
                                   W_OK | X_OK, AT_EACCESS) != 0;
    obstacle.read_only_file_system = refused && errno == EROFS;
    obstacle.directory_read_only =
        !obstacle.read_only_file_system &&
        (refused || stored_attrib::ModeIsReadOnly(dir_st));
  }
  return obstacle;
}

void ReplacementCopy::Discard() {
  if (!copy_.empty()) unlink(copy_.c_str());
  copy_.clear();
  name_.clear();
}

}  // namespace replace_copy
