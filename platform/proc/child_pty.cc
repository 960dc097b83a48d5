#include "platform/proc/child_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/core/sys.h"

namespace child_pty {
namespace {

using child_fds::LiftFd;

// Should the child still make the terminal its own (a session leader
// opening it without O_NOCTTY), a read from it ends at once as well.
void EndReadsAtOnce(int fd) {
  struct termios mode;
  if (tcgetattr(fd, &mode) != 0) return;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  // Not checked: the child gets no controlling terminal from here
  // (O_NOCTTY, a new session); this only guards one that takes it.
  (void)tcsetattr(fd, TCSANOW, &mode);
}

}  // namespace

dos::Error OpenTerminal(child_fds::RunFds& fds, std::uint16_t columns,
                        std::uint16_t rows, bool with_input) {
  fds.reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds.reader < 0 || !LiftFd(fds.reader)) return dos::FromStartErrno(errno);
  if (grantpt(fds.reader) != 0 || unlockpt(fds.reader) != 0) {
    return dos::FromStartErrno(errno);
  }
  std::array<char, 128> name{};
  if (ptsname_r(fds.reader, name.data(), name.size()) != 0) {
    return dos::FromStartErrno(errno);
  }
  fds.terminal_name = name.data();
  fds.writer = sys::Open(name.data(), O_RDWR | O_NOCTTY);
  if (fds.writer < 0 || !LiftFd(fds.writer)) return dos::FromStartErrno(errno);
  struct winsize size {};
  size.ws_col = columns;
  size.ws_row = rows;
  // Not checked: a terminal left at its default size only makes the child
  // wrap its lines elsewhere; the window wraps and clips what it draws.
  (void)ioctl(fds.reader, TIOCSWINSZ, &size);
  if (!with_input) EndReadsAtOnce(fds.writer);
  // The parent reads without blocking; the child's writes to its terminal
  // are never held up by us.
  fcntl(fds.reader, F_SETFL, fcntl(fds.reader, F_GETFL) | O_NONBLOCK);
  return dos::kOk;
}

}  // namespace child_pty
