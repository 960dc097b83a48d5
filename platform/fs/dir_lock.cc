#include "platform/fs/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace dir_lock {

DirectoryLock::~DirectoryLock() { Release(); }

dos::Error DirectoryLock::TryLock(bool& busy) {
  busy = false;
  Release();
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return dos::FromErrno(errno);
  int r;
  do {
    r = flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    int err = errno;
    close(fd);
    busy = err == EWOULDBLOCK;
    return busy ? dos::kOk : dos::FromErrno(err);
  }
  fd_ = fd;
  return dos::kOk;
}

void DirectoryLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

}  // namespace dir_lock
