// The opening of host entries under the link rules.

#include "platform/fs/link_rules.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/sys.h"
#include "platform/fs/paths.h"
#include "platform/fs/stored_attrib.h"

namespace files::host {

OpenRules RulesOf(const OpenOptions& options) {
  return {.links = options.links,
          .single_link = options.single_link,
          .give_to_directory_owner = options.give_to_directory_owner,
          .as = options.as};
}

dos::Error OpenDosName(std::string_view name, int flags, const OpenRules& rules,
                       bool truncate, int& fd, std::string& host_path,
                       struct stat& st, bool any_case) {
  struct stat looked;
  paths::HostPath host = paths::ResolvePath(name, any_case, &looked);
  if (host.error != dos::kOk) return host.error;
  if (dos::Error e = OpenRegular(host.path, flags, rules, fd, st, nullptr,
                                 host.looked ? &looked : nullptr);
      e != dos::kOk) {
    return e;
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    const int err = errno;
    sys::CloseFd(fd);
    return dos::FromErrno(err, dos::kDiskWriteError);
  }
  host_path = std::move(host.path);
  return dos::kOk;
}

DirEntry::~DirEntry() {
  if (!borrowed) sys::CloseFd(dir_fd);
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
  entry.dir_fd = sys::Open(entry.dir.c_str(), O_PATH | O_DIRECTORY);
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
  return sys::OpenAt(dir, name.c_str(),
                     flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
}

/// Opens what the symbolic link `link` (whose entry is `link_st`) leads to
/// under the rule `links`; `name` is what the link names (for
/// kSameDirectory, the entry of the link's directory).
dos::Error OpenThroughLink(const DirEntry& link, const struct stat& link_st,
                           int flags, Links links, int& fd, std::string& name) {
  if (links == Links::kNever) return dos::kAccessDenied;
  if (links == Links::kFollow) {
    const int opened = sys::OpenAt(link.Dir(), link.name.c_str(),
                                   flags | O_NONBLOCK | O_NOCTTY);
    if (opened < 0) return dos::FromErrno(-opened);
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
    sys::CloseFd(opened);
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
    int fd =
        sys::OpenAt(entry.Dir(), ".",
                    O_TMPFILE | (access == O_RDONLY ? O_RDWR : access), 0666);
    if (fd >= 0) {
      if (fchown(fd, dir_st.st_uid, dir_st.st_gid) == 0 &&
          linkat(fd, "", entry.Dir(), entry.name.c_str(), AT_EMPTY_PATH) == 0) {
        return fd;
      }
      const int err = errno;
      sys::CloseFd(fd);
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

// Opens `fd`'s file again for reading (through /proc/self/fd/N) as `as`,
// with no supplementary group: the kernel's own judgement of whether that
// user may read it.  The raw calls change this thread's ids and groups
// alone, where the C library's setgroups would change every thread's.
// -1 with errno set when it cannot.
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
      reopened = sys::Open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
      if (reopened < 0) err = -reopened;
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

// What one attempt at an entry came to; unset when the name changed
// meanwhile (gone, or made by someone else) and is to be looked at again.
using Attempt = std::optional<dos::Error>;

// The entry found as `st` opened, never created: `opened` on kOk.
Attempt OpenFound(const DirEntry& entry, const struct stat& st, int flags,
                  const OpenRules& rules, int& opened, std::string& name) {
  const bool creating = (flags & O_CREAT) != 0;
  const bool exclusive = (flags & O_EXCL) != 0;
  const int plain = flags & ~(O_CREAT | O_EXCL);
  if (exclusive) {
    return S_ISREG(st.st_mode) ? dos::kFileExists : dos::kAccessDenied;
  }
  if (S_ISLNK(st.st_mode)) {
    // Creating (emptying) never goes through a symbolic link: a link
    // planted under the name of a file the program makes would have it
    // overwrite whatever the link points to.
    if (creating) return dos::kAccessDenied;
    return OpenThroughLink(entry, st, plain, rules.links, opened, name);
  }
  if (S_ISREG(st.st_mode) || (rules.directories && S_ISDIR(st.st_mode))) {
    opened = OpenAt(entry.Dir(), entry.name, plain);
    if (opened < 0) {
      if (errno == ENOENT) return std::nullopt;  // gone meanwhile
      return errno == ELOOP || errno == ENXIO ? dos::kAccessDenied
                                              : dos::FromErrno(errno);
    }
    return dos::kOk;
  }
  return dos::kAccessDenied;
}

// The entry that is not there made: `opened` and `st` on kOk.
Attempt CreateEntry(const DirEntry& entry, int flags, const OpenRules& rules,
                    int& opened, struct stat& st) {
  const bool exclusive = (flags & O_EXCL) != 0;
  opened = CreateNew(entry, flags, rules.give_to_directory_owner);
  if (opened < 0) {
    if (errno == EEXIST && !exclusive) return std::nullopt;  // made meanwhile
    return errno == EEXIST ? dos::kFileExists : dos::FromErrno(errno);
  }
  if (fstat(opened, &st) != 0) {
    sys::CloseFd(opened);
    return dos::kAccessDenied;
  }
  return dos::kOk;
}

// And check again what was opened: the name may have changed meanwhile.
// A file with a second name elsewhere is never written in place, nor
// read where one link is asked for.  Closes `opened` when it fails.
dos::Error CheckOpened(int& opened, struct stat& st, const OpenRules& rules,
                       bool writing) {
  if (fstat(opened, &st) != 0 ||
      !(S_ISREG(st.st_mode) || (rules.directories && S_ISDIR(st.st_mode))) ||
      (S_ISREG(st.st_mode) && (writing || rules.single_link) &&
       st.st_nlink != 1) ||
      (writing && stored_attrib::IsReadOnly(opened, st))) {
    sys::CloseFd(opened);
    return dos::kAccessDenied;
  }
  if (rules.as && !writing && geteuid() == 0 && rules.as->uid != 0) {
    const int as_user = ReopenAs(opened, *rules.as);
    sys::CloseFd(opened);
    if (as_user < 0) return dos::kAccessDenied;
    // The same file (its descriptor's link leads to nothing else): `st`
    // as just read describes it.
    opened = as_user;
  }
  return dos::kOk;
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
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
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
      Attempt done = OpenFound(entry, st, flags, rules, opened, name);
      if (!done) continue;
      if (*done != dos::kOk) return *done;
      if (dos::Error e = CheckOpened(opened, st, rules, writing);
          e != dos::kOk) {
        return e;
      }
    } else if (errno != ENOENT) {
      return dos::FromErrno(errno);
    } else if (!creating) {
      return dos::kFileNotFound;
    } else {
      Attempt made = CreateEntry(entry, flags, rules, opened, st);
      if (!made) continue;
      if (*made != dos::kOk) return *made;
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

FileIdentity IdentityOf(const struct stat& st) {
  return {
      .device = static_cast<std::uint64_t>(st.st_dev),
      .inode = static_cast<std::uint64_t>(st.st_ino),
      .size = static_cast<std::int64_t>(st.st_size),
      .changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 +
                    st.st_ctim.tv_nsec};
}

}  // namespace files::host
