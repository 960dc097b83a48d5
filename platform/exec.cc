// Program execution on a pseudo-terminal of the child's own.
//
// The start is checked through a close-on-exec pipe: the child writes its
// errno there when it cannot be set up or execve fails, and the parent reads
// end of file once execve has succeeded.  So a file that exists but cannot
// be run (no execute permission, not a program format) is a start error,
// never a run with some exit code.

#include "platform/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "platform/short_string.h"
#include "platform/terminal.h"

extern char** environ;

namespace dos {
namespace {

ChildInput g_child_input = ChildInput::kAuto;
// Standard input ended (or failed) while a child read it: no later child
// gets the user's terminal.
bool g_input_ended = false;

// Once the child has ended, something it started may still hold its
// terminal open: its output is taken while it keeps coming, but for no
// longer than this, and not waited for once it pauses.
constexpr int kDrainQuietMs = 100;
constexpr auto kDrainLimit = std::chrono::seconds(1);
// The poll period while the child runs, to notice its end.
constexpr int kPollMs = 50;
// Output that came during the last frame is shown after this pause.
constexpr int kPresentPauseMs = 20;

Error StartErrorOf(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOEXEC:
    case ELIBBAD:
      return kInvalidFormat;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return kInsufficientMemory;
    default:
      return FromErrno(err, kInsufficientMemory);
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Moves a descriptor above the standard ones (0, 1, 2 may be closed in the
// program, and a new descriptor would then take their place), keeping it
// close-on-exec.
bool LiftFd(int& fd) {
  if (fd > STDERR_FILENO) return true;
  int lifted = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (lifted < 0) return false;
  close(fd);
  fd = lifted;
  return true;
}

// The descriptors of one run; all close-on-exec, all closed at the end.
struct RunFds {
  int master = -1;
  int slave = -1;
  int null_input = -1;
  std::string slave_name;
  ~RunFds() {
    CloseFd(master);
    CloseFd(slave);
    CloseFd(null_input);
  }
};

// Opens the terminal pair and the status pipe; errno on failure.
Error OpenRunFds(RunFds& fds, std::uint16_t columns, std::uint16_t rows,
                 bool with_input) {
  fds.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds.master < 0 || !LiftFd(fds.master)) return StartErrorOf(errno);
  if (grantpt(fds.master) != 0 || unlockpt(fds.master) != 0) {
    return StartErrorOf(errno);
  }
  std::array<char, 128> name{};
  if (ptsname_r(fds.master, name.data(), name.size()) != 0) {
    return StartErrorOf(errno);
  }
  fds.slave_name = name.data();
  fds.slave = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds.slave < 0 || !LiftFd(fds.slave)) return StartErrorOf(errno);
  struct winsize size {};
  size.ws_col = columns;
  size.ws_row = rows;
  ioctl(fds.master, TIOCSWINSZ, &size);
  if (!with_input) {
    fds.null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fds.null_input < 0 || !LiftFd(fds.null_input)) {
      return StartErrorOf(errno);
    }
    // Should the child still make the terminal its own (a session leader
    // opening it without O_NOCTTY), a read from it ends at once as well.
    struct termios mode;
    if (tcgetattr(fds.slave, &mode) == 0) {
      mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      mode.c_cc[VMIN] = 0;
      mode.c_cc[VTIME] = 0;
      tcsetattr(fds.slave, TCSANOW, &mode);
    }
  }
  // The parent reads without blocking; the child's writes to its terminal
  // are never held up by us.
  fcntl(fds.master, F_SETFL, fcntl(fds.master, F_GETFL) | O_NONBLOCK);
  return kOk;
}

// Starts the child with posix_spawn (no copy of this process is made, and
// a program that cannot be started is reported by the call itself).
// Returns the errno of the failed start, or 0.
int SpawnChild(const RunFds& fds, bool with_input, const char* path,
               char* const* argv, pid_t& pid) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (int err = posix_spawnattr_init(&attr)) return err;
  if (int err = posix_spawn_file_actions_init(&actions)) {
    posix_spawnattr_destroy(&attr);
    return err;
  }
  // Handlers do not survive execve, but ignored signals and the mask do.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN,
                  SIGTTOU, SIGCHLD, SIGWINCH}) {
    sigaddset(&defaults, sig);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // A session of its own: with input, the terminal becomes its controlling
  // terminal (a session leader opening it), so Ctrl-C typed there stops it
  // and /dev/tty is the window; without, it has no controlling terminal at
  // all and a program that asks on /dev/tty fails at once.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSIGMASK);
  if (with_input) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                     fds.slave_name.c_str(), O_RDWR, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fds.null_input, STDIN_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, fds.slave, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds.slave, STDERR_FILENO);
  int err = posix_spawn(&pid, path, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return err;
}

std::uint16_t StatusWordOf(int wait_status) {
  if (WIFEXITED(wait_status)) {
    return static_cast<std::uint16_t>(WEXITSTATUS(wait_status) & 0xFF);
  }
  if (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGINT) {
    return kEndedByCtrlC;
  }
  return kEndedByCriticalError;
}

class ChildSignalDefault {
 public:
  ChildSignalDefault() {
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(SIGCHLD, &by_default, &saved_);
  }
  ~ChildSignalDefault() { sigaction(SIGCHLD, &saved_, nullptr); }
  ChildSignalDefault(const ChildSignalDefault&) = delete;
  ChildSignalDefault& operator=(const ChildSignalDefault&) = delete;

 private:
  struct sigaction saved_ {};
};

bool ReadFd(int fd, char* buffer, std::size_t size, ssize_t& n) {
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// Copies the child's output and the user's keys until the child has ended
// and its terminal has nothing more to say.
int Supervise(pid_t pid, RunFds& fds, bool with_input,
              const std::function<void(std::uint8_t)>& output) {
  bool terminal_open = true;
  bool ended = false;
  int wait_status = 0;
  std::string pending_keys;
  std::array<char, 16384> buffer;

  auto reap = [&](int options) {
    if (ended) return;
    pid_t r;
    do {
      r = waitpid(pid, &wait_status, options);
    } while (r < 0 && errno == EINTR);
    if (r == pid || (r < 0 && errno == ECHILD)) ended = true;
  };

  std::optional<std::chrono::steady_clock::time_point> drain_until;
  // The screen as the child starts, then its output as it comes: presented
  // at most every few milliseconds while output flows, and at once when it
  // pauses (a prompt waiting for the user).
  platform::PresentScreen(false);
  bool unshown = false;
  while (true) {
    if (!terminal_open && !with_input) reap(0);
    reap(WNOHANG);
    if (ended && !terminal_open) break;
    if (ended && !drain_until) {
      drain_until = std::chrono::steady_clock::now() + kDrainLimit;
    }
    if (drain_until && std::chrono::steady_clock::now() > *drain_until) break;

    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    int master_slot = -1;
    int input_slot = -1;
    if (terminal_open) {
      short events = POLLIN;
      if (!pending_keys.empty()) events |= POLLOUT;
      polled[count] = {fds.master, events, 0};
      master_slot = static_cast<int>(count++);
    }
    if (with_input && !ended && pending_keys.size() < 4096) {
      polled[count] = {STDIN_FILENO, POLLIN, 0};
      input_slot = static_cast<int>(count++);
    }
    int timeout = unshown ? kPresentPauseMs : ended ? kDrainQuietMs : kPollMs;
    int ready = poll(polled.data(), count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0 && unshown) {
      platform::PresentScreen(false);
      unshown = false;
      continue;
    }
    if (ready == 0) {
      // Quiet after the child's end: whatever still holds its terminal is
      // not waited for.
      if (ended) break;
      continue;
    }

    if (master_slot >= 0) {
      short revents = polled[master_slot].revents;
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n;
        if (ReadFd(fds.master, buffer.data(), buffer.size(), n)) {
          if (output) {
            for (ssize_t i = 0; i < n; ++i) {
              output(static_cast<std::uint8_t>(buffer[i]));
            }
          }
          platform::MaybePresent();
          unshown = true;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
          // EIO: every descriptor of the child's terminal is closed.
          terminal_open = false;
        }
      }
      if (terminal_open && (revents & POLLOUT) && !pending_keys.empty()) {
        ssize_t n = write(fds.master, pending_keys.data(), pending_keys.size());
        if (n > 0) pending_keys.erase(0, static_cast<std::size_t>(n));
      }
    }
    if (input_slot >= 0 && polled[input_slot].revents != 0) {
      ssize_t n;
      if (ReadFd(STDIN_FILENO, buffer.data(), buffer.size(), n)) {
        pending_keys.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // The user's terminal is gone: hang up the child's as well, as a
        // terminal line that drops does, and run later children without
        // input.
        g_input_ended = true;
        with_input = false;
        kill(-pid, SIGHUP);
      }
    }
  }
  reap(0);
  platform::PresentScreen(false);
  return wait_status;
}

}  // namespace

void SetChildInput(ChildInput input) { g_child_input = input; }

std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && tail[i] == ' ') ++i;
    std::size_t start = i;
    while (i < tail.size() && tail[i] != ' ') ++i;
    if (i > start) args.emplace_back(tail.substr(start, i - start));
  }
  return args;
}

ExecResult Exec(const ExecRequest& request) {
  ExecResult result;
  HostPath host = ResolvePath(Truncated(request.program, kMaxProgramPath));
  if (host.error != kOk) {
    result.start_error = host.error;
    return result;
  }
  std::vector<std::string> args =
      SplitCommandTail(Truncated(request.command_tail, kMaxCommandTail));
  args.insert(args.begin(), host.path);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The user's keys go to the child only from the terminal the screen is
  // shown on, in raw mode: every key, Ctrl-C included, arrives as bytes to
  // pass on.
  bool with_input = false;
  if (g_child_input == ChildInput::kAuto && !g_input_ended &&
      platform::ScreenTaken() && isatty(STDIN_FILENO) == 1) {
    platform::PrepareKeyInput();
    with_input = platform::KeyInputRaw();
  }

  // The child's end must be seen here: not reaped by the system for a
  // program that ignores SIGCHLD.
  ChildSignalDefault child_signal;
  RunFds fds;
  Error opened = OpenRunFds(fds, request.columns, request.rows, with_input);
  if (opened != kOk) {
    result.start_error = opened;
    return result;
  }

  pid_t pid = -1;
  if (int err = SpawnChild(fds, with_input, host.path.c_str(), argv.data(),
                           pid)) {
    result.start_error = StartErrorOf(err);
    return result;
  }
  CloseFd(fds.slave);
  CloseFd(fds.null_input);

  int wait_status = Supervise(pid, fds, with_input, request.output);
  result.exit_status = StatusWordOf(wait_status);
  return result;
}

}  // namespace dos
