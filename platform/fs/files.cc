// Byte files and text files on the host, with the DOS rules.
//
// Both keep a buffer of kFileBufferSize bytes, so the 2048-byte blocks and
// the short lines of the program cost no system call each.  Positions, size
// and end of file always count the buffered bytes.

#include "platform/fs/files.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dos_text.h"
#include "platform/fs/paths.h"
#include "platform/fs/stored_attrib.h"

namespace files {
namespace {

constexpr std::size_t kMaxLineLength = 255;

/// The bytes behind one open file, allocated on first use and not cleared.
class Buffer {
 public:
  void Ensure() {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(size());
  }
  char* data() const { return bytes_.get(); }
  static constexpr std::size_t size() { return kFileBufferSize; }
  char operator[](std::size_t i) const { return bytes_[i]; }

 private:
  std::unique_ptr<char[]> bytes_;
};

ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  ssize_t n;
  do {
    n = pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

/// Writes all bytes; false with errno set otherwise.
bool WriteAllAt(int fd, const char* data, std::size_t count,
                std::int64_t offset) {
  while (count > 0) {
    ssize_t n = pwrite(fd, data, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

/// Writes all bytes at the file offset; false otherwise.
bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

dos::Error CloseFd(int fd, bool wrote) {
  if (close(fd) == 0) return dos::kOk;
  // A late write error (a full disk or a network file system) shows here.
  return wrote ? dos::kDiskWriteError : dos::FromErrno(errno);
}

host::OpenRules RulesOf(const OpenOptions& options) {
  return {.links = options.links,
          .single_link = options.single_link,
          .give_to_directory_owner = options.give_to_directory_owner,
          .as = options.as};
}

/// Resolves a DOS name and opens it as a regular file.
dos::Error OpenDos(std::string_view name, int flags,
                   const host::OpenRules& rules, bool truncate, int& fd,
                   std::string& host_path, struct stat& st,
                   bool any_case = true) {
  struct stat looked;
  paths::HostPath host = paths::ResolvePath(name, any_case, &looked);
  if (host.error != dos::kOk) return host.error;
  if (dos::Error e = host::OpenRegular(host.path, flags, rules, fd, st, nullptr,
                                       host.looked ? &looked : nullptr);
      e != dos::kOk) {
    return e;
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    fd = -1;
    return dos::FromErrno(err, dos::kDiskWriteError);
  }
  host_path = std::move(host.path);
  return dos::kOk;
}

}  // namespace

namespace host {

DirEntry::~DirEntry() {
  if (dir_fd >= 0 && !borrowed) close(dir_fd);
}

int DirEntry::Dir() const { return dir_fd >= 0 ? dir_fd : AT_FDCWD; }

dos::Error OpenDirectoryOf(const std::string& path, DirEntry& entry) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    entry.dir = ".";
    entry.name = path;
    return dos::kOk;
  }
  entry.dir.assign(path, 0, slash == 0 ? 1 : slash);
  entry.name.assign(path, slash + 1);
  entry.dir_fd = open(entry.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (entry.dir_fd < 0) {
    return errno == ENOENT || errno == ENOTDIR ? dos::kPathNotFound
                                               : dos::FromErrno(errno);
  }
  return dos::kOk;
}

namespace {

// The text of the symbolic link `link`.
dos::Error ReadLink(const DirEntry& link, std::string& target) {
  target.assign(PATH_MAX, '\0');
  ssize_t n =
      readlinkat(link.Dir(), link.name.c_str(), target.data(), target.size());
  if (n <= 0) return n == 0 ? dos::kFileNotFound : dos::FromErrno(errno);
  target.resize(static_cast<std::size_t>(n));
  return dos::kOk;
}

}  // namespace

dos::Error SameDirectoryTarget(const DirEntry& link, std::string& name) {
  std::string target;
  if (dos::Error e = ReadLink(link, target); e != dos::kOk) return e;
  std::size_t slash = target.rfind('/');
  name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return dos::kAccessDenied;
  if (slash == std::string::npos) return dos::kOk;
  // A path: it must lead back into the link's own directory.
  std::string where = slash == 0 ? "/" : target.substr(0, slash);
  if (where[0] != '/') where = paths::host::Join(link.dir, where);
  std::optional<std::string> real_where = paths::host::RealPath(where);
  std::optional<std::string> real_dir = paths::host::RealPath(link.dir);
  if (!real_where || !real_dir) {
    return errno == ENOENT ? dos::kFileNotFound : dos::FromErrno(errno);
  }
  return *real_where == *real_dir ? dos::kOk : dos::kAccessDenied;
}

namespace {

int OpenAt(int dir, const std::string& name, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = openat(dir, name.c_str(),
                flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

/// Opens what the symbolic link `link` (whose entry is `link_st`) leads to
/// under the rule `links`; `name` is what the link names (for
/// kSameDirectory, the entry of the link's directory).
dos::Error OpenThroughLink(const DirEntry& link, const struct stat& link_st,
                           int flags, Links links, int& fd, std::string& name) {
  if (links == Links::kNever) return dos::kAccessDenied;
  if (links == Links::kFollow) {
    int opened;
    do {
      opened = openat(link.Dir(), link.name.c_str(),
                      flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return dos::FromErrno(errno);
    fd = opened;
    return dos::kOk;
  }
  // The link's own text is opened from its directory, and what it names
  // must not be a link again.
  if (links == Links::kSameDirectory) {
    if (dos::Error e = SameDirectoryTarget(link, name); e != dos::kOk) {
      return e;
    }
  } else if (dos::Error e = ReadLink(link, name); e != dos::kOk) {
    return e;
  }
  int opened = OpenAt(link.Dir(), name, flags);
  if (opened < 0) {
    return errno == ELOOP || errno == ENXIO ? dos::kAccessDenied
                                            : dos::FromErrno(errno);
  }
  // Whose link it is decides what it may reach: a link planted by one user
  // never leads to another user's file.  And it must still be the link that
  // was looked at.
  struct stat st;
  struct stat again;
  if (fstat(opened, &st) != 0 || st.st_uid != link_st.st_uid ||
      fstatat(link.Dir(), link.name.c_str(), &again, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      again.st_ino != link_st.st_ino || again.st_dev != link_st.st_dev) {
    close(opened);
    return dos::kAccessDenied;
  }
  fd = opened;
  return dos::kOk;
}

/// Makes a new file `entry` with the access in `flags`; fails with EEXIST
/// (as -1 and errno) when one has appeared meanwhile.  With `give_away`,
/// the file belongs to the directory's owner and group before it has its
/// name, where the program may give it away (as root).
int CreateNew(const DirEntry& entry, int flags, bool give_away) {
  const int access = flags & O_ACCMODE;
  struct stat dir_st;
  bool other_owner = give_away && geteuid() == 0 &&
                     fstatat(entry.Dir(), ".", &dir_st, 0) == 0 &&
                     (dir_st.st_uid != geteuid() || dir_st.st_gid != getegid());
  if (other_owner) {
    int fd = openat(
        entry.Dir(), ".",
        O_TMPFILE | (access == O_RDONLY ? O_RDWR : access) | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (fchown(fd, dir_st.st_uid, dir_st.st_gid) == 0 &&
          linkat(fd, "", entry.Dir(), entry.name.c_str(), AT_EMPTY_PATH) == 0) {
        return fd;
      }
      int err = errno;
      close(fd);
      errno = err;
      if (err == EEXIST) return -1;
    }
    // No unnamed files here: made under its name, then given away.
    fd = OpenAt(entry.Dir(), entry.name, access | O_CREAT | O_EXCL);
    if (fd >= 0 && fchown(fd, dir_st.st_uid, dir_st.st_gid) != 0) {
      // Stays the program's own: the owner's batches cannot change it.
    }
    return fd;
  }
  return OpenAt(entry.Dir(), entry.name, access | O_CREAT | O_EXCL);
}

// Opens the file `fd` refers to again, for reading, with `as` as this
// thread's file system identity and no supplementary group: the kernel's
// own judgement of whether that user may read the file, on the file itself
// (the link /proc/self/fd/N leads to it, and the process's own descriptors
// are open to it).  The file system ids and the groups are the thread's
// own: the raw calls change them here only, not in the other threads as
// the C library's setgroups would.  -1 with errno set when it cannot.
int ReopenAs(int fd, const UserIds& as) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  std::vector<gid_t> groups(
      static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int group_count =
      getgroups(static_cast<int>(groups.size()), groups.data());
  if (group_count < 0) return -1;
  int reopened = -1;
  int err = EACCES;
  if (syscall(SYS_setgroups, 0, nullptr) == 0) {
    (void)setfsgid(as.gid);
    (void)setfsuid(as.uid);
    // An invalid id changes nothing and gives back the one in force.
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == as.uid &&
        static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == as.gid) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      do {
        reopened =
            open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      } while (reopened < 0 && errno == EINTR);
      if (reopened < 0) err = errno;
    }
    (void)setfsuid(uid);
    (void)setfsgid(gid);
  }
  // Root's own groups back (a failure leaves the thread with fewer rights,
  // never more).
  (void)syscall(SYS_setgroups, group_count, groups.data());
  if (reopened < 0) errno = err;
  return reopened;
}

// OpenEntry on an entry whose directory is held; `looked`, when given, is
// the entry as the caller has just read it without following a link, and
// stands for the first look.
dos::Error OpenEntryIn(const DirEntry& entry, int flags, const OpenRules& rules,
                       int& fd, struct stat& st, std::string* opened_name,
                       const struct stat* looked) {
  fd = -1;
  std::string name = entry.name;
  const bool creating = (flags & O_CREAT) != 0;
  const bool exclusive = (flags & O_EXCL) != 0;
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  const int plain = flags & ~(O_CREAT | O_EXCL);
  // A name that someone else makes or changes meanwhile is looked at again,
  // a few times at most.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Look before opening: a FIFO, socket or device is never opened at all.
    int opened = -1;
    const bool found = attempt == 0 && looked != nullptr
                           ? (st = *looked, true)
                           : fstatat(entry.Dir(), entry.name.c_str(), &st,
                                     AT_SYMLINK_NOFOLLOW) == 0;
    if (found) {
      if (exclusive) {
        return S_ISREG(st.st_mode) ? dos::kFileExists : dos::kAccessDenied;
      }
      if (S_ISLNK(st.st_mode)) {
        // Creating (emptying) never goes through a symbolic link: a link
        // planted under the name of a file the program makes would have it
        // overwrite whatever the link points to.
        if (creating) return dos::kAccessDenied;
        if (dos::Error e =
                OpenThroughLink(entry, st, plain, rules.links, opened, name);
            e != dos::kOk) {
          return e;
        }
      } else if (S_ISREG(st.st_mode) ||
                 (rules.directories && S_ISDIR(st.st_mode))) {
        opened = OpenAt(entry.Dir(), entry.name, plain);
        if (opened < 0) {
          if (errno == ENOENT) continue;  // gone meanwhile
          return errno == ELOOP || errno == ENXIO ? dos::kAccessDenied
                                                  : dos::FromErrno(errno);
        }
      } else {
        return dos::kAccessDenied;
      }
    } else if (errno != ENOENT) {
      return dos::FromErrno(errno);
    } else if (!creating) {
      return dos::kFileNotFound;
    } else {
      opened = CreateNew(entry, flags, rules.give_to_directory_owner);
      if (opened < 0) {
        if (errno == EEXIST && !exclusive) continue;  // made meanwhile
        return errno == EEXIST ? dos::kFileExists : dos::FromErrno(errno);
      }
      if (fstat(opened, &st) != 0) {
        close(opened);
        return dos::kAccessDenied;
      }
      fd = opened;
      if (opened_name != nullptr) *opened_name = std::move(name);
      return dos::kOk;
    }
    // And check again what was opened: the name may have changed meanwhile.
    // A file with a second name elsewhere is never written in place, nor
    // read where one link is asked for.
    if (fstat(opened, &st) != 0 ||
        !(S_ISREG(st.st_mode) || (rules.directories && S_ISDIR(st.st_mode))) ||
        (S_ISREG(st.st_mode) && (writing || rules.single_link) &&
         st.st_nlink != 1) ||
        (writing && stored_attrib::IsReadOnly(opened, st))) {
      close(opened);
      return dos::kAccessDenied;
    }
    if (rules.as && !writing && geteuid() == 0 && rules.as->uid != 0) {
      const int as_user = ReopenAs(opened, *rules.as);
      close(opened);
      if (as_user < 0) return dos::kAccessDenied;
      // The same file (its descriptor's link leads to nothing else): `st`
      // as just read describes it.
      opened = as_user;
    }
    fd = opened;
    if (opened_name != nullptr) *opened_name = std::move(name);
    return dos::kOk;
  }
  return dos::kAccessDenied;
}

}  // namespace

dos::Error OpenEntry(const std::string& path, int flags, const OpenRules& rules,
                     int& fd, struct stat& st, std::string* opened_name,
                     const struct stat* looked) {
  fd = -1;
  DirEntry entry;
  if (dos::Error e = OpenDirectoryOf(path, entry); e != dos::kOk) return e;
  return OpenEntryIn(entry, flags, rules, fd, st, opened_name, looked);
}

dos::Error OpenRegular(const std::string& path, int flags,
                       const OpenRules& rules, int& fd, struct stat& st,
                       std::string* opened_name, const struct stat* looked) {
  OpenRules regular = rules;
  regular.directories = false;
  return OpenEntry(path, flags, regular, fd, st, opened_name, looked);
}

dos::Error OpenRegularIn(int dir_fd, std::string_view name, int flags,
                         const OpenRules& rules, int& fd, struct stat& st) {
  fd = -1;
  OpenRules regular = rules;
  regular.directories = false;
  DirEntry entry;
  entry.dir = "/proc/self/fd/" + std::to_string(dir_fd);
  entry.name = std::string(name);
  // Borrowed: the directory stays open for its holder.
  entry.dir_fd = dir_fd;
  entry.borrowed = true;
  dos::Error e = OpenEntryIn(entry, flags, regular, fd, st, nullptr, nullptr);
  if (e != dos::kFileNotFound) return e;
  // Not there as spelt: the first case variant in byte order, as the
  // paths of the working directory are found.
  std::optional<std::string> variant =
      paths::host::FindCaseVariantIn(dir_fd, name);
  if (!variant) return e;
  entry.name = std::move(*variant);
  return OpenEntryIn(entry, flags, regular, fd, st, nullptr, nullptr);
}

}  // namespace host

// --- ByteFile ---------------------------------------------------------------

// The buffer holds the file's bytes from `buf_start` on, `buf_len` of them;
// [dirty_lo, dirty_hi) of those are written but not yet on the host.
struct ByteFile::Impl {
  int fd = -1;
  Access access = Access::kReadWrite;
  std::string host_path;
  Buffer buf;
  std::int64_t buf_start = 0;
  std::size_t buf_len = 0;
  std::size_t dirty_lo = 0;
  std::size_t dirty_hi = 0;
  std::int64_t pos = 0;
  std::int64_t size = 0;  // known size, buffered writes included
  bool wrote = false;
  FileIdentity opened_as;  // as Open found it

  bool CanRead() const { return access != Access::kWrite; }
  bool CanWrite() const { return access != Access::kRead; }
  bool Dirty() const { return dirty_hi > dirty_lo; }
  std::int64_t BufEnd() const {
    return buf_start + static_cast<std::int64_t>(buf_len);
  }

  dos::Error Flush() {
    if (!Dirty()) return dos::kOk;
    bool ok = WriteAllAt(fd, buf.data() + dirty_lo, dirty_hi - dirty_lo,
                         buf_start + static_cast<std::int64_t>(dirty_lo));
    dirty_lo = dirty_hi = 0;
    if (!ok) {
      buf_len = 0;
      return dos::kDiskWriteError;
    }
    return dos::kOk;
  }

  dos::Error Drop() {
    dos::Error e = Flush();
    buf_len = 0;
    buf_start = pos;
    return e;
  }

  dos::Error RefreshSize() {
    struct stat st;
    if (fstat(fd, &st) != 0) return dos::kDiskReadError;
    size = st.st_size;
    if (Dirty()) {
      size = std::max(size, buf_start + static_cast<std::int64_t>(dirty_hi));
    }
    return dos::kOk;
  }

  void Reset() {
    fd = -1;
    host_path.clear();
    buf_start = 0;
    buf_len = dirty_lo = dirty_hi = 0;
    pos = size = 0;
    wrote = false;
    opened_as = {};
  }
};

ByteFile::ByteFile() : impl_(std::make_unique<Impl>()) {}

// The closes of a destructor and of a reopen report nothing: a caller that
// cares about a close's result calls Close itself first.
ByteFile::~ByteFile() {
  if (IsOpen()) (void)Close();
}

bool ByteFile::IsOpen() const { return impl_->fd >= 0; }

bool ByteFile::OwnedByThisUser() const {
  struct stat st;
  return IsOpen() && fstat(impl_->fd, &st) == 0 && st.st_uid == geteuid();
}

const std::string& ByteFile::HostPath() const { return impl_->host_path; }

int ByteFile::Handle() const { return impl_->fd; }

namespace host {

FileIdentity IdentityOf(const struct stat& st) {
  return {
      .device = static_cast<std::uint64_t>(st.st_dev),
      .inode = static_cast<std::uint64_t>(st.st_ino),
      .size = static_cast<std::int64_t>(st.st_size),
      .changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 +
                    st.st_ctim.tv_nsec};
}

}  // namespace host

dos::Error ByteFile::Identity(FileIdentity& identity) const {
  struct stat st;
  if (!IsOpen() || fstat(impl_->fd, &st) != 0) return dos::kFileNotOpen;
  identity = host::IdentityOf(st);
  return dos::kOk;
}

bool ByteFile::StillUnderItsName(FileIdentity* now) const {
  struct stat open_st;
  struct stat named;
  if (!IsOpen() || fstat(impl_->fd, &open_st) != 0) return false;
  if (now != nullptr) *now = host::IdentityOf(open_st);
  return stat(impl_->host_path.c_str(), &named) == 0 &&
         named.st_dev == open_st.st_dev && named.st_ino == open_st.st_ino;
}

const FileIdentity& ByteFile::OpenedAs() const { return impl_->opened_as; }

dos::Error ByteFile::Open(std::string_view name, Access access,
                          OpenOptions options) {
  if (IsOpen()) (void)Close();
  int flags = access == Access::kRead    ? O_RDONLY
              : access == Access::kWrite ? O_WRONLY
                                         : O_RDWR;
  Impl& f = *impl_;
  struct stat st;
  if (dos::Error e =
          OpenDos(name, flags, RulesOf(options), false, f.fd, f.host_path, st);
      e != dos::kOk) {
    f.Reset();
    return e;
  }
  f.access = access;
  f.buf.Ensure();
  // As the open found it; Size looks again.
  f.size = st.st_size;
  f.opened_as = host::IdentityOf(st);
  return dos::kOk;
}

dos::Error ByteFile::Create(std::string_view name, CreateOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  int flags = O_RDWR | O_CREAT | (options.exclusive ? O_EXCL : 0);
  const host::OpenRules rules{
      .links = Links::kNever,
      .give_to_directory_owner = options.give_to_directory_owner};
  struct stat st;
  if (dos::Error e = OpenDos(name, flags, rules, !options.exclusive, f.fd,
                             f.host_path, st, !options.as_spelt);
      e != dos::kOk) {
    f.Reset();
    return e;
  }
  f.access = Access::kReadWrite;
  f.buf.Ensure();
  return dos::kOk;
}

dos::Error ByteFile::Read(void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  Impl& f = *impl_;
  if (!IsOpen()) return dos::kFileNotOpen;
  if (!f.CanRead()) return dos::kAccessDenied;
  char* out = static_cast<char*>(buffer);
  while (done < count) {
    if (f.pos >= f.buf_start && f.pos < f.BufEnd()) {
      std::size_t offset = static_cast<std::size_t>(f.pos - f.buf_start);
      std::size_t n = std::min(count - done, f.buf_len - offset);
      std::memcpy(out + done, f.buf.data() + offset, n);
      done += n;
      f.pos += static_cast<std::int64_t>(n);
      continue;
    }
    if (dos::Error e = f.Drop(); e != dos::kOk) return e;
    std::size_t want = count - done;
    if (want >= f.buf.size()) {
      // A large read goes straight to the caller.
      ssize_t n = ReadAt(f.fd, out + done, want, f.pos);
      if (n < 0) return dos::kDiskReadError;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      f.pos += n;
      continue;
    }
    ssize_t n = ReadAt(f.fd, f.buf.data(), f.buf.size(), f.pos);
    if (n < 0) return dos::kDiskReadError;
    if (n == 0) break;
    f.buf_start = f.pos;
    f.buf_len = static_cast<std::size_t>(n);
  }
  f.size = std::max(f.size, f.pos);
  return dos::kOk;
}

dos::Error ByteFile::Write(const void* buffer, std::size_t count) {
  Impl& f = *impl_;
  if (!IsOpen()) return dos::kFileNotOpen;
  if (!f.CanWrite()) return dos::kAccessDenied;
  const char* in = static_cast<const char*>(buffer);
  f.wrote = true;
  std::size_t done = 0;
  while (done < count) {
    if (f.buf_len == 0 && !f.Dirty()) f.buf_start = f.pos;
    std::int64_t offset = f.pos - f.buf_start;
    if (offset < 0 || offset > static_cast<std::int64_t>(f.buf_len) ||
        offset >= static_cast<std::int64_t>(f.buf.size())) {
      if (dos::Error e = f.Drop(); e != dos::kOk) return e;
      offset = 0;
    }
    std::size_t at = static_cast<std::size_t>(offset);
    std::size_t n = std::min(count - done, f.buf.size() - at);
    std::memcpy(f.buf.data() + at, in + done, n);
    if (f.Dirty()) {
      f.dirty_lo = std::min(f.dirty_lo, at);
      f.dirty_hi = std::max(f.dirty_hi, at + n);
    } else {
      f.dirty_lo = at;
      f.dirty_hi = at + n;
    }
    f.buf_len = std::max(f.buf_len, at + n);
    done += n;
    f.pos += static_cast<std::int64_t>(n);
    f.size = std::max(f.size, f.pos);
  }
  return dos::kOk;
}

dos::Error ByteFile::Seek(std::int64_t offset) {
  if (!IsOpen()) return dos::kFileNotOpen;
  if (offset < 0) return dos::kAccessDenied;
  impl_->pos = offset;
  return dos::kOk;
}

dos::Error ByteFile::Position(std::int64_t& offset) {
  offset = 0;
  if (!IsOpen()) return dos::kFileNotOpen;
  offset = impl_->pos;
  return dos::kOk;
}

dos::Error ByteFile::Size(std::int64_t& size) {
  size = 0;
  if (!IsOpen()) return dos::kFileNotOpen;
  if (dos::Error e = impl_->RefreshSize(); e != dos::kOk) return e;
  size = impl_->size;
  return dos::kOk;
}

dos::Error ByteFile::AllocatedSize(std::int64_t& bytes) {
  bytes = 0;
  if (!IsOpen()) return dos::kFileNotOpen;
  struct stat st;
  if (fstat(impl_->fd, &st) != 0) return dos::kDiskReadError;
  bytes = static_cast<std::int64_t>(st.st_blocks) * 512;
  return dos::kOk;
}

dos::Error ByteFile::Truncate() {
  Impl& f = *impl_;
  if (!IsOpen()) return dos::kFileNotOpen;
  if (!f.CanWrite()) return dos::kAccessDenied;
  f.wrote = true;
  if (dos::Error e = f.Drop(); e != dos::kOk) return e;
  if (ftruncate(f.fd, static_cast<off_t>(f.pos)) != 0) {
    return dos::FromErrno(errno, dos::kDiskWriteError);
  }
  f.size = f.pos;
  return dos::kOk;
}

dos::Error ByteFile::Flush() {
  if (!IsOpen()) return dos::kFileNotOpen;
  return impl_->Flush();
}

dos::Error ByteFile::Sync() {
  if (dos::Error e = Flush(); e != dos::kOk) return e;
  // The data and the size that reads it back; the rest of the inode
  // (times) need not wait for the disk.
  if (fdatasync(impl_->fd) != 0 && errno != EINVAL && errno != EROFS) {
    return dos::kDiskWriteError;
  }
  return dos::kOk;
}

bool ByteFile::Eof() {
  Impl& f = *impl_;
  if (!IsOpen()) return true;
  if (f.pos < f.size) return false;
  // Only at the known end is the host asked, in case the file has grown.
  if (f.RefreshSize() != dos::kOk) return true;
  return f.pos >= f.size;
}

dos::Error ByteFile::Close() {
  Impl& f = *impl_;
  if (!IsOpen()) return dos::kFileNotOpen;
  dos::Error e = f.Flush();
  dos::Error c = CloseFd(f.fd, f.wrote);
  f.Reset();
  return e != dos::kOk ? e : c;
}

// --- TextFile ---------------------------------------------------------------

// Input: the bytes [head, tail) of `buf` are read and not yet used.
// Output: the bytes [0, tail) wait to be written.
struct TextFile::Impl {
  enum class Mode { kClosed, kInput, kOutput };
  int fd = -1;
  Mode mode = Mode::kClosed;
  bool lf_ends_line = false;
  Buffer buf;
  std::size_t head = 0;
  std::size_t tail = 0;
  bool at_end = false;            // the host has no more bytes
  dos::Error pending = dos::kOk;  // a read error, reported by the next ReadLine
  std::size_t ctrl_z = 0;  // input: the first Ctrl-Z in the buffer, or tail
  std::int64_t opened_size = 0;  // input: the size its open found

  void Start(Mode m) {
    mode = m;
    buf.Ensure();
    head = tail = 0;
    at_end = false;
    pending = dos::kOk;
  }

  /// True when at least one unread byte is in the buffer.
  bool Fill() {
    if (head < tail) return true;
    if (at_end) return false;
    ssize_t n;
    do {
      n = read(fd, buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) pending = dos::kDiskReadError;
      at_end = true;
      return false;
    }
    head = 0;
    tail = static_cast<std::size_t>(n);
    // Where the text ends in these bytes, looked for once per block.
    const void* z = std::memchr(buf.data(), dos_text::kCtrlZ, tail);
    ctrl_z =
        z != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(z) - buf.data())
            : tail;
    return true;
  }

  /// Where the text written through this file begins: a failed write cuts
  /// the file back to here, so that no torn line stays behind for the next
  /// writer to join (a full disk in the middle of a log line or an entry).
  off_t written_from = 0;

  dos::Error WriteOut(const char* data, std::size_t count) {
    if (WriteAll(fd, data, count)) return dos::kOk;
    if (ftruncate(fd, written_from) == 0) {
      (void)lseek(fd, written_from, SEEK_SET);
    }
    return dos::kDiskWriteError;
  }

  dos::Error Flush() {
    if (mode != Mode::kOutput || tail == 0) return dos::kOk;
    std::size_t count = tail;
    tail = 0;
    return WriteOut(buf.data(), count);
  }
};

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}

// As for ByteFile: the closes of a destructor and of a reopen report nothing.
TextFile::~TextFile() {
  if (IsOpen()) (void)Close();
}

bool TextFile::IsOpen() const { return impl_->mode != Impl::Mode::kClosed; }

dos::Error TextFile::Size(std::int64_t& size) {
  size = 0;
  if (!IsOpen()) return dos::kFileNotOpen;
  struct stat st;
  if (fstat(impl_->fd, &st) != 0) return dos::kDiskReadError;
  size = st.st_size;
  return dos::kOk;
}

std::int64_t TextFile::OpenedSize() const {
  return IsOpen() ? impl_->opened_size : 0;
}

dos::Error TextFile::Reset(std::string_view name, ReadOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  std::string host_path;
  struct stat st;
  if (dos::Error e = OpenDos(name, O_RDONLY, RulesOf(options.open), false, f.fd,
                             host_path, st);
      e != dos::kOk) {
    return e;
  }
  f.Start(Impl::Mode::kInput);
  f.lf_ends_line = options.lf_ends_line;
  f.opened_size = st.st_size;
  return dos::kOk;
}

dos::Error TextFile::ResetIn(int dir_fd, std::string_view name,
                             ReadOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  struct stat st;
  if (dos::Error e = host::OpenRegularIn(dir_fd, name, O_RDONLY,
                                         RulesOf(options.open), f.fd, st);
      e != dos::kOk) {
    return e;
  }
  f.Start(Impl::Mode::kInput);
  f.lf_ends_line = options.lf_ends_line;
  f.opened_size = st.st_size;
  return dos::kOk;
}

dos::Error TextFile::Rewrite(std::string_view name, OpenOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  std::string host_path;
  struct stat st;
  if (dos::Error e = OpenDos(name, O_WRONLY | O_CREAT, RulesOf(options), true,
                             f.fd, host_path, st);
      e != dos::kOk) {
    return e;
  }
  f.Start(Impl::Mode::kOutput);
  f.written_from = 0;
  return dos::kOk;
}

dos::Error TextFile::Append(std::string_view name, OpenOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  std::string host_path;
  struct stat opened;
  if (dos::Error e = OpenDos(name, O_RDWR, RulesOf(options), false, f.fd,
                             host_path, opened);
      e != dos::kOk) {
    return e;
  }
  // A Ctrl-Z among the last 128 bytes marks the end of the text: cut there
  // so that the new text takes its place.
  dos::Error e = dos::kOk;
  struct stat st;
  if (fstat(f.fd, &st) != 0) {
    e = dos::kDiskReadError;
  } else {
    std::int64_t size = st.st_size;
    std::int64_t from = std::max<std::int64_t>(0, size - dos_text::kAppendTail);
    char tail[dos_text::kAppendTail];
    std::size_t want = static_cast<std::size_t>(size - from);
    ssize_t n = ReadAt(f.fd, tail, want, from);
    if (n < 0) {
      e = dos::kDiskReadError;
    } else if (std::size_t end = dos_text::TextEndInTail(
                   std::string_view(tail, static_cast<std::size_t>(n)));
               end < static_cast<std::size_t>(n)) {
      std::int64_t cut = from + static_cast<std::int64_t>(end);
      if (ftruncate(f.fd, static_cast<off_t>(cut)) != 0) {
        e = dos::FromErrno(errno, dos::kDiskWriteError);
      }
    }
    if (e == dos::kOk) {
      f.written_from = lseek(f.fd, 0, SEEK_END);
      if (f.written_from < 0) e = dos::kDiskReadError;
    }
  }
  if (e != dos::kOk) {
    close(f.fd);
    f.fd = -1;
    return e;
  }
  f.Start(Impl::Mode::kOutput);
  return dos::kOk;
}

dos::Error TextFile::ReadLine(std::string& line, std::size_t keep_at_most) {
  const std::size_t max_keep = std::min(keep_at_most, kMaxLineLength);
  line.clear();
  Impl& f = *impl_;
  if (f.mode == Impl::Mode::kClosed) return dos::kFileNotOpen;
  if (f.mode != Impl::Mode::kInput) return dos::kFileNotOpenForInput;
  while (f.Fill()) {
    const char* data = f.buf.data();
    // The line's end in the buffered bytes: the first CR or (when it ends
    // lines) LF before the block's Ctrl-Z, or that Ctrl-Z.
    const char* stop = data + f.ctrl_z;
    for (char mark : {dos_text::kCr, dos_text::kLf}) {
      if (mark == dos_text::kLf && !f.lf_ends_line) continue;
      std::size_t span = static_cast<std::size_t>(stop - (data + f.head));
      if (const void* at = std::memchr(data + f.head, mark, span)) {
        stop = static_cast<const char*>(at);
      }
    }
    std::size_t i = static_cast<std::size_t>(stop - data);
    if (line.size() < max_keep) {
      std::size_t keep = std::min(i - f.head, max_keep - line.size());
      line.append(data + f.head, keep);
    }
    f.head = i;
    if (i == f.tail) continue;  // the line goes on in the next block
    char end = data[i];
    if (end == dos_text::kCtrlZ) break;  // stays: the text ends here
    ++f.head;
    if (end == dos_text::kCr && f.Fill() && f.buf[f.head] == dos_text::kLf) {
      ++f.head;
    }
    break;
  }
  dos::Error e = f.pending;
  f.pending = dos::kOk;
  return e;
}

bool TextFile::Eof() {
  Impl& f = *impl_;
  if (f.mode != Impl::Mode::kInput) return true;
  // A read error is not the end: the next ReadLine reports it.
  if (!f.Fill()) return f.pending == dos::kOk;
  return f.buf[f.head] == dos_text::kCtrlZ;
}

dos::Error TextFile::Write(std::string_view text) {
  Impl& f = *impl_;
  if (f.mode == Impl::Mode::kClosed) return dos::kFileNotOpen;
  if (f.mode != Impl::Mode::kOutput) return dos::kFileNotOpenForOutput;
  // An empty view may have no data pointer, which memcpy must not get.
  if (text.empty()) return dos::kOk;
  if (text.size() > f.buf.size() - f.tail) {
    if (dos::Error e = f.Flush(); e != dos::kOk) return e;
  }
  if (text.size() >= f.buf.size()) {
    return f.WriteOut(text.data(), text.size());
  }
  std::memcpy(f.buf.data() + f.tail, text.data(), text.size());
  f.tail += text.size();
  return dos::kOk;
}

dos::Error TextFile::WriteLn(std::string_view text) {
  if (dos::Error e = Write(text); e != dos::kOk) return e;
  return Write(dos_text::kLineEnd);
}

dos::Error TextFile::Close() {
  Impl& f = *impl_;
  if (f.mode == Impl::Mode::kClosed) return dos::kFileNotOpen;
  bool wrote = f.mode == Impl::Mode::kOutput;
  dos::Error e = f.Flush();
  dos::Error c = CloseFd(f.fd, wrote);
  f.fd = -1;
  f.mode = Impl::Mode::kClosed;
  return e != dos::kOk ? e : c;
}

}  // namespace files
