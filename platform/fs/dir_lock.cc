#include "platform/fs/dir_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/sys.h"

namespace dir_lock {
namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end;
}

// "08:02:131": major and minor in hexadecimal, the inode in decimal.
bool ParseDeviceInode(std::string_view text, LockLine& line) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos) return false;
  const std::size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  return ParseNumber(text.substr(0, first), line.major, 16) &&
         ParseNumber(text.substr(first + 1, second - first - 1), line.minor,
                     16) &&
         ParseNumber(text.substr(second + 1), line.inode);
}

LockLine::Kind KindOf(std::string_view word) {
  if (word == "FLOCK") return LockLine::Kind::kFlock;
  if (word == "POSIX") return LockLine::Kind::kPosix;
  if (word == "OFDLCK") return LockLine::Kind::kOfd;
  if (word == "LEASE" || word == "DELEG") return LockLine::Kind::kLease;
  return LockLine::Kind::kOther;
}

// The whole of a small file such as those of /proc, which are read until
// a read returns nothing; false when it cannot be opened.
bool ReadWhole(const std::string& path, std::string& text, int dir_fd = -1) {
  text.clear();
  int fd = dir_fd >= 0 ? sys::OpenAt(dir_fd, path.c_str(), O_RDONLY)
                       : sys::Open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = sys::Read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  sys::CloseFd(fd);
  return true;
}

FileKey KeyOf(const struct stat& st) {
  return {static_cast<std::uint32_t>(major(st.st_dev)),
          static_cast<std::uint32_t>(minor(st.st_dev)),
          static_cast<std::uint64_t>(st.st_ino)};
}

// A flock held on `key` (not one waited for): only a flock stands in the
// way of another; POSIX and OFD locks, leases live apart from it.
bool IsFlockOn(const LockLine& line, const FileKey& key) {
  return line.kind == LockLine::Kind::kFlock && !line.blocked &&
         line.major == key.major && line.minor == key.minor &&
         line.inode == key.inode;
}

// What a process's fdinfo says of its holding the flock on `key`.
enum class Holds { kYes, kNo, kCannotTell };

Holds HoldsFlock(const std::string& pid_dir, const FileKey& key) {
  const std::string fdinfo = pid_dir + "/fdinfo";
  int dir_fd = sys::Open(fdinfo.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir_fd < 0) return errno == EACCES ? Holds::kCannotTell : Holds::kNo;
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    sys::CloseFd(dir_fd);
    return Holds::kNo;
  }
  Holds holds = Holds::kNo;
  std::string text;
  while (holds == Holds::kNo) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    if (!ReadWhole(entry->d_name, text, dirfd(dir))) continue;
    constexpr std::string_view kLock = "lock:";
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + at, end - at);
      at = end + 1;
      if (!line.starts_with(kLock)) continue;
      std::optional<LockLine> parsed = ParseLockLine(line.substr(kLock.size()));
      if (parsed && IsFlockOn(*parsed, key)) holds = Holds::kYes;
    }
  }
  closedir(dir);
  return holds;
}

// The process's real user, from its status; false when it is gone.
bool RealUid(const std::string& pid_dir, std::uint32_t& uid) {
  std::string status;
  if (!ReadWhole(pid_dir + "/status", status)) return false;
  const std::size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  std::vector<std::string_view> words =
      Words(std::string_view(status).substr(at + 5, 40));
  return !words.empty() && ParseNumber(words[0], uid);
}

std::string UserName(std::uint32_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) ==
             ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr ? std::string(found->pw_name) : std::string();
}

void AddHolder(std::vector<Holder>& holders, long pid,
               const std::string& pid_dir) {
  Holder holder{.pid = pid};
  if (!RealUid(pid_dir, holder.uid)) return;
  for (const Holder& known : holders) {
    if (known.pid == pid) return;
  }
  holder.user = UserName(holder.uid);
  holders.push_back(std::move(holder));
}

// Who holds the flock on `key`.  The table names the taker, which may have
// ended and left the lock to a child (or its number to another process): a
// taker counts where its fdinfo shows the lock (or cannot be read), else
// every process whose fdinfo does.  `taker_holds` trusts the table (root's
// own lock, open nowhere else); `held`: the table shows the lock at all.
std::vector<Holder> HoldersOf(const FileKey& key, bool taker_holds,
                              bool& held) {
  held = false;
  std::vector<Holder> holders;
  std::string table;
  if (!ReadWhole("/proc/locks", table)) return holders;
  std::vector<long> takers;
  for (std::size_t at = 0; at < table.size();) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    std::optional<LockLine> line =
        ParseLockLine(std::string_view(table.data() + at, end - at));
    at = end + 1;
    if (!line || !IsFlockOn(*line, key)) continue;
    held = true;
    if (line->pid > 0) takers.push_back(line->pid);
  }
  for (long pid : takers) {
    const std::string pid_dir = "/proc/" + std::to_string(pid);
    if (taker_holds || HoldsFlock(pid_dir, key) != Holds::kNo) {
      AddHolder(holders, pid, pid_dir);
    }
  }
  if (!holders.empty() || taker_holds || !held) return holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  while (const dirent* entry = readdir(proc)) {
    long pid = 0;
    if (!ParseNumber(std::string_view(entry->d_name), pid) || pid <= 0) {
      continue;
    }
    const std::string pid_dir = "/proc/" + std::string(entry->d_name);
    if (HoldsFlock(pid_dir, key) == Holds::kYes) {
      AddHolder(holders, pid, pid_dir);
    }
  }
  closedir(proc);
  std::sort(holders.begin(), holders.end(),
            [](const Holder& a, const Holder& b) { return a.pid < b.pid; });
  return holders;
}

enum class Flock { kTaken, kBusy, kFailed };

Flock TryFlock(int fd) {
  const int r = sys::Retry([&] { return flock(fd, LOCK_EX | LOCK_NB); });
  if (r == 0) return Flock::kTaken;
  return r == -EWOULDBLOCK ? Flock::kBusy : Flock::kFailed;
}

std::string RootLockName(const FileKey& key) {
  char name[64];
  std::snprintf(name, sizeof name, "%x-%x-%llu", key.major, key.minor,
                static_cast<unsigned long long>(key.inode));
  return name;
}

// Root's directory of locks, made when missing; -1 when what stands there
// is no directory of root's that only root can write to.
int OpenRootLockDir() {
  const std::string path(kRootLockDir);
  const bool made = mkdir(path.c_str(), 0755) == 0;
  int fd = sys::Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st;
  if (made) (void)fchmod(fd, 0755);  // whatever the umask: others look in
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    sys::CloseFd(fd);
    return -1;
  }
  return fd;
}

// Root's own lock `name` in its directory: root's regular file with one
// name, that no one else may open; -1 when there is none to be had.
int OpenRootLock(int dir_fd, const std::string& name) {
  int fd = sys::OpenAt(dir_fd, name.c_str(),
                       O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
      st.st_nlink != 1 || (st.st_mode & 077) != 0) {
    sys::CloseFd(fd);
    return -1;
  }
  return fd;
}

// Whether `name` is still the file open as `fd`: the batch that held a
// lock last removes its file, so one opened before that is stale.
bool StillNamed(int dir_fd, const std::string& name, int fd) {
  struct stat named;
  struct stat opened;
  return fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

// Whether a batch run as root holds its own lock of the directory `key`,
// seen by a batch of another user: true, with its holders, when the lock
// table shows root's lock file locked.
bool RootLockHeld(const FileKey& dir, std::vector<Holder>& holders) {
  const std::string path = std::string(kRootLockDir) + "/" + RootLockName(dir);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
      (st.st_mode & 077) != 0) {
    return false;
  }
  bool held = false;
  holders = HoldersOf(KeyOf(st), true, held);
  return held;
}

}  // namespace

std::optional<std::uint32_t> ParseWaitSeconds(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return std::nullopt;
  }
  std::uint32_t seconds = 0;
  if (!ParseNumber(text, seconds)) return std::nullopt;
  return seconds;
}

bool WaitSeconds(std::uint32_t& seconds, std::string& bad) {
  seconds = kDefaultWaitSeconds;
  const char* set = std::getenv(std::string(kWaitVariable).c_str());
  if (set == nullptr || *set == '\0') return true;
  std::optional<std::uint32_t> parsed = ParseWaitSeconds(set);
  if (!parsed) {
    bad = set;
    return false;
  }
  seconds = *parsed;
  return true;
}

std::optional<LockLine> ParseLockLine(std::string_view text) {
  std::vector<std::string_view> words = Words(text);
  // "ID:", perhaps "->", the kind, words of the kind's own ("ADVISORY",
  // "ACTIVE", ...), the access, the PID, the device and inode, the range.
  if (words.size() < 5 || !words[0].ends_with(':')) return std::nullopt;
  std::uint64_t id = 0;
  if (!ParseNumber(words[0].substr(0, words[0].size() - 1), id)) {
    return std::nullopt;
  }
  LockLine line;
  std::size_t next = 1;
  if (words[next] == "->") {
    line.blocked = true;
    ++next;
  }
  line.kind = KindOf(words[next]);
  for (std::size_t i = next + 2; i < words.size(); ++i) {
    if (!ParseDeviceInode(words[i], line)) continue;
    const std::string_view access = words[i - 2];
    if (access != "WRITE" && access != "READ" && access != "UNLCK") {
      return std::nullopt;
    }
    line.exclusive = access == "WRITE";
    if (!ParseNumber(words[i - 1], line.pid)) return std::nullopt;
    return line;
  }
  return std::nullopt;
}

BatchLock::~BatchLock() { Release(); }

bool BatchLock::OpenDirectory() {
  int fd = sys::Open(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    sys::CloseFd(fd);
    return false;
  }
  dir_fd_ = fd;
  dir_key_ = KeyOf(st);
  dir_owner_ = st.st_uid;
  return true;
}

void BatchLock::NoRootLock() {
  sys::CloseFd(root_fd_);
  sys::CloseFd(root_dir_fd_);
  root_unusable_ = true;
}

bool BatchLock::TakeRootLock(Look& look) {
  // Without a lock of its own, root waits for every holder.
  if (root_locked_ || root_unusable_) return true;
  if (root_dir_fd_ < 0) root_dir_fd_ = OpenRootLockDir();
  if (root_dir_fd_ < 0) {
    NoRootLock();
    return true;
  }
  const std::string name = RootLockName(dir_key_);
  bool looked = false;
  for (int round = 0; round < 16; ++round) {
    if (root_fd_ < 0) root_fd_ = OpenRootLock(root_dir_fd_, name);
    if (root_fd_ < 0) break;
    switch (TryFlock(root_fd_)) {
      case Flock::kTaken:
        if (StillNamed(root_dir_fd_, name, root_fd_)) {
          root_locked_ = true;
          return true;
        }
        sys::CloseFd(root_fd_);
        continue;
      case Flock::kFailed:
        NoRootLock();
        return true;
      case Flock::kBusy: {
        struct stat st;
        bool held = false;
        if (fstat(root_fd_, &st) == 0) {
          look.holders = HoldersOf(KeyOf(st), true, held);
        }
        // Its holder gone by now: one more try before saying so.
        if (look.holders.empty() && !looked) {
          looked = true;
          continue;
        }
        look.state = State::kBusy;
        return false;
      }
    }
  }
  NoRootLock();
  return true;
}

bool BatchLock::Trusted(const Holder& holder) const {
  return holder.uid == 0 || holder.uid == dir_owner_ ||
         holder.uid == static_cast<std::uint32_t>(geteuid());
}

BatchLock::Look BatchLock::TryOnce() {
  Look look;
  if (dir_locked_) return look;
  // A directory that cannot be opened or locked is worked unlocked, as a
  // file system without locks is.
  if (dir_fd_ < 0 && !OpenDirectory()) return look;
  const FileKey& dir = dir_key_;
  const bool root = geteuid() == 0;
  if (root && !TakeRootLock(look)) return look;
  for (bool looked = false;; looked = true) {
    switch (TryFlock(dir_fd_)) {
      case Flock::kTaken:
        // Root's batch may be working without the directory's lock: one of
        // another user waits for root's own lock then, without holding the
        // directory meanwhile (its owner's lock holds root up).
        if (!root && RootLockHeld(dir, look.holders)) {
          (void)flock(dir_fd_, LOCK_UN);
          look.state = State::kBusy;
          return look;
        }
        dir_locked_ = true;
        look.holders.clear();
        return look;
      case Flock::kFailed:
        look.holders.clear();
        return look;
      case Flock::kBusy:
        break;
    }
    bool held = false;
    look.holders = HoldersOf(dir, false, held);
    // Its holder gone by now, or hiding: one more try before judging.
    if (!look.holders.empty() || looked) break;
  }
  look.state = State::kBusy;
  if (!root || !root_locked_ ||
      std::any_of(look.holders.begin(), look.holders.end(),
                  [this](const Holder& h) { return Trusted(h); })) {
    return look;
  }
  look.state = State::kPassedBy;
  return look;
}

void BatchLock::Release() {
  // Root's lock file goes first, while it is still held.  The locks are
  // given up before the descriptors close: a close frees the lock only
  // with the last reference to the open file, and a process reading
  // /proc/PID/fdinfo holds one for a moment.
  if (root_locked_) {
    (void)unlinkat(root_dir_fd_, RootLockName(dir_key_).c_str(), 0);
    (void)flock(root_fd_, LOCK_UN);
  }
  if (dir_locked_) (void)flock(dir_fd_, LOCK_UN);
  for (int* fd : {&dir_fd_, &root_fd_, &root_dir_fd_}) sys::CloseFd(*fd);
  dir_locked_ = false;
  root_locked_ = false;
  root_unusable_ = false;
}

}  // namespace dir_lock
