#include "platform/proc/child_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/core/sys.h"

namespace child_fds {

bool LiftFd(int& fd) {
  if (fd > STDERR_FILENO) return true;
  int lifted = sys::Dup(fd, STDERR_FILENO + 1);
  if (lifted < 0) return false;
  (void)sys::Close(fd);
  fd = lifted;
  return true;
}

int NullInput(int& null_input, dos::Error& error) {
  if (null_input < 0) {
    int fd = sys::Open("/dev/null", O_RDONLY);
    if (fd < 0 || !LiftFd(fd)) {
      error = dos::FromStartErrno(errno);
      sys::CloseFd(fd);
      return -1;
    }
    null_input = fd;
  }
  return null_input;
}

RunFds::~RunFds() {
  sys::CloseFd(reader);
  sys::CloseFd(writer);
}

dos::Error OpenPipe(RunFds& fds) {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return dos::FromStartErrno(errno);
  fds.reader = ends[0];
  fds.writer = ends[1];
  if (!LiftFd(fds.reader) || !LiftFd(fds.writer))
    return dos::FromStartErrno(errno);
  // A new pipe's read end has no other status flag to keep.
  fcntl(fds.reader, F_SETFL, O_NONBLOCK);
  return dos::kOk;
}

}  // namespace child_fds
