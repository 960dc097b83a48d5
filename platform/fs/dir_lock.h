#pragma once
// One batch per directory at a time: an exclusive lock on the current
// directory, held on the open directory itself (so it stays with the
// directory when that is renamed) until released.

#include "platform/core/dos.h"

namespace dir_lock {

class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  /// Tries once, without waiting, to lock the current directory.  `busy`
  /// tells that another process holds it; an error other than that (a file
  /// system without locks) leaves the directory unlocked.
  [[nodiscard]] dos::Error TryLock(bool& busy);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace dir_lock
