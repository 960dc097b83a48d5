// The start and end of a run.

#include "platform/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fs/drives.h"
#include "platform/proc/exec.h"
#include "platform/tty/bios.h"
#include "platform/tty/console.h"
#include "platform/tty/keyboard.h"
#include "platform/tty/terminal.h"

namespace session {
namespace {

std::vector<std::string> g_args;

// A program started with standard input, output or error closed would hand
// out those numbers to the first files it opens, and its console lines
// would land in them (in DESCRIPT.ION): they are opened on /dev/null.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open by now, so open gives `fd` itself; the
    // dup2 is for a system that does otherwise.  Without the number held
    // the program would write its console into the next file it opens: it
    // does not go on.
    int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_fd < 0) std::_Exit(126);
    if (null_fd != fd) {
      if (dup2(null_fd, fd) < 0) std::_Exit(126);
      close(null_fd);
    }
  }
}

}  // namespace

void StartSession(const SessionOptions& options) {
  OpenStandardDescriptors();
  terminal::EndTerminal();  // a run that was never ended gives the terminal
                            // back first
  g_args = options.args;
  bios::ResetVideo();
  console::host::ResetConsole();
  keyboard::ResetKeyboard(options.keys);
  terminal::StartTerminal(options.use_terminal);
  drives::ResetDrives();
  drives::SetProgramPathOverride(options.program_path);
  exec::ResetExec();
}

void EndSession() { terminal::EndTerminal(); }

int ParamCount() { return static_cast<int>(g_args.size()); }

std::string ParamStr(int index) {
  if (index == 0) return drives::ProgramPath();
  if (index < 0 || index > ParamCount()) return "";
  return g_args[static_cast<std::size_t>(index - 1)];
}

}  // namespace session
