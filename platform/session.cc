// The start and end of a run.

#include "platform/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/core/session_state.h"
#include "platform/core/sys.h"
#include "platform/fs/drives.h"
#include "platform/tty/bios.h"
#include "platform/tty/ctrl_break.h"
#include "platform/tty/keyboard.h"
#include "platform/tty/terminal.h"

namespace session {
namespace {

struct Arguments : session_state::Part {
  std::vector<std::string> args;
};

std::vector<std::string>& Args() {
  return session_state::Current()
      .Get<Arguments>(session_state::Slot::kSession)
      .args;
}

// A program started with standard input, output or error closed would hand
// out those numbers to the first files it opens, and its console lines
// would land in them (in DESCRIPT.ION): they are opened on /dev/null.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Open gives `fd` itself, the lower numbers being open (dup2 if not);
    // without it the console would land in the next file opened, so the
    // program stops.
    // Raw, not sys::Open/Dup: standard descriptors stay inheritable.
    const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    int null_fd = sys::Retry([&] { return open("/dev/null", flags); });
    if (null_fd < 0) std::_Exit(126);
    if (null_fd != fd) {
      if (sys::Retry([&] { return dup2(null_fd, fd); }) < 0) std::_Exit(126);
      sys::CloseFd(null_fd);
    }
  }
}

}  // namespace

void StartSession(const SessionOptions& options) {
  OpenStandardDescriptors();
  terminal::EndTerminal();  // a session never ended gives the terminal back
  session_state::host::StartFresh();
  ctrl_break::ResetBreak();
  Args() = options.args;
  keyboard::StartKeyboard(options.keys);
  keyboard::SetKeysUsedUpObserver(options.on_keys_used_up);
  bios::SetModeSetObserver(options.on_mode_set);
  terminal::StartTerminal(options.use_terminal);
  drives::SetProgramPathOverride(options.program_path);
}

void EndSession() { terminal::EndTerminal(); }

int ParamCount() { return static_cast<int>(Args().size()); }

std::string ParamStr(int index) {
  if (index == 0) return drives::ProgramPath();
  if (index < 0 || index > ParamCount()) return "";
  return Args()[static_cast<std::size_t>(index - 1)];
}

}  // namespace session
