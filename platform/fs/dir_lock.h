#pragma once
// One batch per directory at a time, and no uploader holds it up.  Each
// batch flocks its open directory, which anyone who can read it can too; so
// root first locks a file of its own in kRootLockDir, named by device and
// inode, and waits on the directory's lock only while root or the owner
// holds it.  Other users' batches, holding it, wait for root's lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dir_lock {

/// Where root's batches keep their own locks: root's, mode 0755, each
/// lock a file of root's, mode 0600, that only root can open (and so
/// lock), and everyone can see in the lock table.  The batch that holds
/// one removes it at its end.
inline constexpr std::string_view kRootLockDir = "/run/notepull";

/// How long a batch waits for another one, in seconds, unless the
/// environment variable kWaitVariable says otherwise (0: no wait).
inline constexpr std::string_view kWaitVariable = "NOTEPULL_LOCK_WAIT";
inline constexpr std::uint32_t kDefaultWaitSeconds = 600;

/// A number of seconds in decimal digits alone (no sign, no blank, no
/// unit), at most 2^32 - 1; nothing otherwise.
std::optional<std::uint32_t> ParseWaitSeconds(std::string_view text);

/// The wait the environment asks for: kDefaultWaitSeconds when the
/// variable is not set or empty.  False, with `bad` its value, when it is
/// no number ParseWaitSeconds takes.
[[nodiscard]] bool WaitSeconds(std::uint32_t& seconds, std::string& bad);

/// One line of /proc/locks, or of /proc/PID/fdinfo/FD after "lock:":
///   "1: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF"
///   "1: -> FLOCK  ADVISORY  WRITE 1240 08:02:131 0 EOF"   (a waiter)
///   "2: OFDLCK ADVISORY  READ -1 fe:00:42 0 EOF"
/// The device's major and minor are hexadecimal, the inode decimal.
struct LockLine {
  enum class Kind { kFlock, kPosix, kOfd, kLease, kOther };
  Kind kind = Kind::kOther;
  /// "->": a request that waits for the lock above it, held by no one.
  bool blocked = false;
  bool exclusive = false;  // WRITE; READ is a shared lock
  /// Who took it: -1 for an OFD lock (held by an open file, not a
  /// process), and possibly a process that has ended since (the lock stays
  /// with the open file, which another process may have inherited).
  long pid = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint64_t inode = 0;
  bool operator==(const LockLine&) const = default;
};
/// Nothing for a line that is not laid out so, or has no inode (a lock on
/// a file without one, "<none>:0").
std::optional<LockLine> ParseLockLine(std::string_view line);

/// A file as the lock table names it: its file system's device numbers
/// and its inode.
struct FileKey {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint64_t inode = 0;
};

/// A process that holds a lock: its real user, and that user's name in
/// the passwd database (empty when it has none).
struct Holder {
  long pid = 0;
  std::uint32_t uid = 0;
  std::string user;
};

/// The batch's lock on the current directory.
class BatchLock {
 public:
  BatchLock() = default;
  ~BatchLock();
  BatchLock(const BatchLock&) = delete;
  BatchLock& operator=(const BatchLock&) = delete;

  enum class State {
    /// The batch may work: it holds the directory (or the directory's file
    /// system has no locks, as before).
    kHeld,
    /// Someone the batch waits for holds the directory, or root's own lock
    /// of it; `holders` are who (empty when none could be found).
    kBusy,
    /// A batch run as root, holding its own lock: the directory's lock is
    /// held by none it waits for (`holders`, empty when none could be
    /// found), and the batch goes on without it.
    kPassedBy,
  };
  struct Look {
    State state = State::kHeld;
    std::vector<Holder> holders;
  };

  /// Tries once, without waiting.  Root's own lock, once taken, is kept
  /// between the tries.
  Look TryOnce();
  /// Gives up both locks.
  void Release();

 private:
  bool OpenDirectory();
  bool TakeRootLock(Look& look);
  void NoRootLock();
  bool Trusted(const Holder& holder) const;

  int dir_fd_ = -1;
  bool dir_locked_ = false;
  FileKey dir_key_;
  std::uint32_t dir_owner_ = 0;
  int root_dir_fd_ = -1;
  int root_fd_ = -1;
  bool root_locked_ = false;
  bool root_unusable_ = false;
};

}  // namespace dir_lock
