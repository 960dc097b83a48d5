// Program execution on a pseudo-terminal of the child's own, or through a
// pipe when nothing is shown.
//
// The child is started as posix_spawn starts one (which cannot change the
// child's user or limits): it borrows this process's memory until its
// execve, so a program that cannot be started (no execute permission, not
// a program format) is reported by the start itself, a start error, never
// a run with some exit code.
//
// What is done for every child is kept to the system calls it needs: the
// child's standard input is one /dev/null opened once, and the stack it
// starts on is made once for each thread that starts children.

#include "platform/proc/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/dos_text.h"
#include "platform/core/short_string.h"
#include "platform/fs/paths.h"
#include "platform/tty/ctrl_break.h"
#include "platform/tty/terminal.h"

extern char** environ;

namespace exec {
namespace {

ChildInput g_child_input = ChildInput::kAuto;
ChildOutput g_child_output = ChildOutput::kAuto;
// Standard input ended (or failed) while a child read it: no later child
// gets the user's terminal.
bool g_user_input_gone = false;

// Once the child has ended, something it started may still hold its
// output open: its output is taken while it keeps coming, but for no
// longer than this, and not waited for once it pauses.
constexpr int kDrainQuietMs = 100;
constexpr auto kDrainLimit = std::chrono::seconds(1);
// The poll period while the child runs, to notice its end while something
// it started holds its output open.
constexpr int kPollMs = 50;
// Output that came during the last frame is shown after this pause.
constexpr int kPresentPauseMs = 20;
// The most the child's output is read in one go: a pipe's whole buffer.
constexpr std::size_t kReadBlock = 65536;
// The byte a terminal's Ctrl-C key sends.
constexpr char kCtrlCByte = '\x03';

dos::Error StartErrorOf(int err) {
  switch (err) {
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return dos::kAccessDenied;
    case ENOEXEC:
    case ELIBBAD:
      return dos::kInvalidFormat;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return dos::kInsufficientMemory;
    default:
      return dos::FromErrno(err, dos::kInsufficientMemory);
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

// The child's standard input when it gets no keys: /dev/null, opened once
// for all children.  -1 when it cannot be opened.
int NullInput(dos::Error& error) {
  static int null_input = -1;
  if (null_input < 0) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !LiftFd(fd)) {
      error = StartErrorOf(errno);
      if (fd >= 0) close(fd);
      return -1;
    }
    null_input = fd;
  }
  return null_input;
}

// The descriptors of one run; all close-on-exec, all closed at the end.
struct RunFds {
  int reader = -1;  // the terminal's master side, or the pipe's read end
  int writer = -1;  // the terminal's slave side, or the pipe's write end
  std::string terminal_name;  // the slave's name; empty for a pipe
  ~RunFds() {
    CloseFd(reader);
    CloseFd(writer);
  }
};

// Opens the pseudo-terminal pair.
dos::Error OpenTerminal(RunFds& fds, std::uint16_t columns, std::uint16_t rows,
                        bool with_input) {
  fds.reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds.reader < 0 || !LiftFd(fds.reader)) return StartErrorOf(errno);
  if (grantpt(fds.reader) != 0 || unlockpt(fds.reader) != 0) {
    return StartErrorOf(errno);
  }
  std::array<char, 128> name{};
  if (ptsname_r(fds.reader, name.data(), name.size()) != 0) {
    return StartErrorOf(errno);
  }
  fds.terminal_name = name.data();
  fds.writer = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds.writer < 0 || !LiftFd(fds.writer)) return StartErrorOf(errno);
  struct winsize size {};
  size.ws_col = columns;
  size.ws_row = rows;
  // Not checked: a terminal left at its default size only makes the child
  // wrap its lines elsewhere; the window wraps and clips what it draws.
  (void)ioctl(fds.reader, TIOCSWINSZ, &size);
  if (!with_input) {
    // Should the child still make the terminal its own (a session leader
    // opening it without O_NOCTTY), a read from it ends at once as well.
    struct termios mode;
    if (tcgetattr(fds.writer, &mode) == 0) {
      mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      mode.c_cc[VMIN] = 0;
      mode.c_cc[VTIME] = 0;
      // Not checked: the child gets no controlling terminal from here
      // (O_NOCTTY, a new session); this only guards one that takes it.
      (void)tcsetattr(fds.writer, TCSANOW, &mode);
    }
  }
  // The parent reads without blocking; the child's writes to its terminal
  // are never held up by us.
  fcntl(fds.reader, F_SETFL, fcntl(fds.reader, F_GETFL) | O_NONBLOCK);
  return dos::kOk;
}

// Opens the pipe; only the parent's end reads without blocking (a child
// that found its output non-blocking could lose what it writes).
dos::Error OpenPipe(RunFds& fds) {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return StartErrorOf(errno);
  fds.reader = ends[0];
  fds.writer = ends[1];
  if (!LiftFd(fds.reader) || !LiftFd(fds.writer)) return StartErrorOf(errno);
  // A new pipe's read end has no other status flag to keep.
  fcntl(fds.reader, F_SETFL, O_NONBLOCK);
  return dos::kOk;
}

// What a child does between its start and its execve, made ready in the
// parent.  The child shares the parent's memory until execve, as
// posix_spawn's does, so it makes only system calls, and the set-id ones
// raw: the C library's setgroups, setresgid and setresuid would have every
// thread of the parent take the new identity.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int input = -1;  // -1: the terminal `input_name` opened
  const char* input_name = nullptr;
  int output = -1;
  int working_dir = -1;
  int passed = -1;
  int reply = -1;
  bool confined = false;
  bool switched = false;
  uid_t uid = 0;
  gid_t gid = 0;
  rlim_t max_file_size = RLIM_INFINITY;
  // Written by the child: the errno of the step that failed.  The parent
  // reads it once the child has exec'd or ended (CLONE_VFORK).
  int err = 0;
};

// The signals whose handling the program sets (or that it may be started
// ignoring): the child gets their default.  Handlers do not survive
// execve, but ignored signals and the mask do.  SIGXFSZ keeps its default
// action, which ends a child that writes past its file size limit.
constexpr int kDefaultSignals[] = {SIGINT,  SIGQUIT,  SIGTERM, SIGHUP,
                                   SIGPIPE, SIGTSTP,  SIGTTIN, SIGTTOU,
                                   SIGCHLD, SIGWINCH, SIGXFSZ};

// The kernel's signal set: one bit a signal, 64 of them.
using KernelSigset = std::uint64_t;
long SetKernelMask(const KernelSigset* set, KernelSigset* old) {
  return syscall(SYS_rt_sigprocmask, SIG_SETMASK, set, old,
                 sizeof(KernelSigset));
}

// Moves `from` to descriptor `to`, which the child then keeps across
// execve.
bool MoveFd(int from, int to) {
  if (from == to) return fcntl(to, F_SETFD, 0) == 0;
  return dup3(from, to, 0) == to;
}

// The steps of a child that fail; in the child, the errno is kept for the
// parent and the child ends.
[[noreturn]] void ChildFailed(ChildPlan& plan) {
  plan.err = errno != 0 ? errno : EINVAL;
  _exit(127);
}

// The child, on a stack of its own, every signal blocked (the parent's
// handlers must never run here).
__attribute__((no_sanitize_address)) int ChildMain(void* arg) {
  ChildPlan& plan = *static_cast<ChildPlan*>(arg);
  // Every signal the program handles gets its default, before any can be
  // let through.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction action {};
    const bool by_default =
        std::find(std::begin(kDefaultSignals), std::end(kDefaultSignals),
                  sig) != std::end(kDefaultSignals);
    if (!by_default) {
      // Refused for the C library's own signals, which stay blocked.
      if (sigaction(sig, nullptr, &action) != 0) continue;
      if (action.sa_handler == SIG_IGN || action.sa_handler == SIG_DFL) {
        continue;
      }
    }
    action = {};
    action.sa_handler = SIG_DFL;
    (void)sigaction(sig, &action, nullptr);
  }
  // A session of its own: with input, the terminal becomes its
  // controlling terminal (a session leader opening it), so Ctrl-C typed
  // there stops it and /dev/tty is the window; without, it has no
  // controlling terminal at all and a program that asks on /dev/tty fails
  // at once.
  if (setsid() < 0) ChildFailed(plan);
  int input = plan.input;
  if (input < 0) {
    input = open(plan.input_name, O_RDWR);
    if (input < 0) ChildFailed(plan);
  }
  if (!MoveFd(input, STDIN_FILENO)) ChildFailed(plan);
  if (input != plan.input && input != STDIN_FILENO) close(input);
  if (!MoveFd(plan.output, STDOUT_FILENO) ||
      !MoveFd(plan.output, STDERR_FILENO)) {
    ChildFailed(plan);
  }
  if (plan.passed >= 0 && !MoveFd(plan.passed, kPassedFd)) ChildFailed(plan);
  if (plan.reply >= 0 && !MoveFd(plan.reply, kReplyFd)) ChildFailed(plan);
  if (plan.working_dir >= 0 && fchdir(plan.working_dir) != 0) {
    ChildFailed(plan);
  }
  if (plan.confined) {
    // Nothing inherited that it does not use: a descriptor the program
    // was started with and left open goes.  (An old kernel without the
    // call keeps them.)
    (void)syscall(SYS_close_range, (plan.reply >= 0 ? kReplyFd : kPassedFd) + 1,
                  ~0U, 0);
    if (plan.switched &&
        (syscall(SYS_setgroups, 0, nullptr) != 0 ||
         syscall(SYS_setresgid, plan.gid, plan.gid, plan.gid) != 0 ||
         syscall(SYS_setresuid, plan.uid, plan.uid, plan.uid) != 0)) {
      ChildFailed(plan);
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ChildFailed(plan);
    umask(077);
    const struct {
      int resource;
      rlim_t limit;
    } limits[] = {
        {RLIMIT_FSIZE, plan.max_file_size},
        {RLIMIT_NOFILE, kConfinedOpenFiles},
        {RLIMIT_CORE, 0},
        // After the change of user: a limit below the new user's process
        // count at the change would make execve fail (the kernel's
        // PF_NPROC_EXCEEDED rule); from here it bounds only what the child
        // starts.
        {RLIMIT_NPROC, kConfinedProcesses},
    };
    for (const auto& l : limits) {
      const struct rlimit both { l.limit, l.limit };
      if (setrlimit(l.resource, &both) != 0) ChildFailed(plan);
    }
  }
  const KernelSigset none = 0;
  if (SetKernelMask(&none, nullptr) != 0) ChildFailed(plan);
  execve(plan.path, plan.argv, plan.envp);
  ChildFailed(plan);
}

// A stack for the children this thread starts, made once.
class ChildStack {
 public:
  ChildStack() {
    void* base = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return;
    // The lowest page is a guard: an overflow faults, never writes beside.
    (void)mprotect(base, kPage, PROT_NONE);
    base_ = static_cast<char*>(base);
  }
  ~ChildStack() {
    if (base_ != nullptr) munmap(base_, kSize);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  // The top of the stack (stacks grow down here); null when none.
  void* Top() const { return base_ == nullptr ? nullptr : base_ + kSize; }

 private:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kSize = 64 * 1024;
  char* base_ = nullptr;
};

// Starts the child as posix_spawn does (no copy of this process is made:
// the child borrows its memory until it has exec'd, and the parent's
// thread waits meanwhile), with the steps of `plan`; a program that cannot
// be started is reported by the call itself.  Returns the errno of the
// failed start, or 0.
int SpawnChild(ChildPlan& plan, pid_t& pid) {
  // One for each thread that starts children, one child at a time.
  thread_local ChildStack stack;
  if (stack.Top() == nullptr) return ENOMEM;
  plan.err = 0;
  // Every signal blocked around the start, the C library's own too: no
  // handler of the parent may run in the child, which inherits the mask.
  const KernelSigset all = ~KernelSigset{0};
  KernelSigset saved = 0;
  if (SetKernelMask(&all, &saved) != 0) return errno;
  pid = clone(ChildMain, stack.Top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int clone_err = errno;
  (void)SetKernelMask(&saved, nullptr);
  if (pid < 0) return clone_err;
  if (plan.err != 0) {
    // Ended at once: reaped here.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return plan.err;
  }
  return 0;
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

// The child's end must be seen here: not reaped by the system for a
// program that ignores SIGCHLD.  Several children may be there at once
// (made and ended on any thread): the default is set while any is, and put
// back when the last goes, only when it was something else.
class ChildSignalDefault {
 public:
  ChildSignalDefault() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.users++ > 0) return;
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    // sigaction fails only for a signal number that cannot be caught.
    (void)sigaction(SIGCHLD, &by_default, &s.saved);
    s.restore =
        s.saved.sa_handler != SIG_DFL || (s.saved.sa_flags & SA_NOCLDWAIT) != 0;
  }
  ~ChildSignalDefault() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--s.users == 0 && s.restore)
      (void)sigaction(SIGCHLD, &s.saved, nullptr);
  }
  ChildSignalDefault(const ChildSignalDefault&) = delete;
  ChildSignalDefault& operator=(const ChildSignalDefault&) = delete;

 private:
  struct Shared {
    std::mutex mutex;
    int users = 0;
    struct sigaction saved {};
    bool restore = false;
  };
  static Shared& shared() {
    static Shared s;
    return s;
  }
};

bool ReadFd(int fd, char* buffer, std::size_t size, ssize_t& n) {
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// What a terminal's output processing does to a child's text: LF becomes
// CR LF, every other byte passes.
void AppendWithCrLf(std::string_view bytes, std::string& out) {
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      out.append(bytes);
      return;
    }
    out.append(bytes.substr(0, lf));
    out.append(dos_text::kLineEnd);
    bytes.remove_prefix(lf + 1);
  }
}

// One child being run: a passive object with one function for each event
// of the supervising loop (output ready, keys writable, input ready, quiet,
// and the reaping of the child), driven by Supervise.  `crlf`: the output
// comes through a pipe and its LF are made CR LF here.
class ChildRun {
 public:
  using Clock = std::chrono::steady_clock;

  ChildRun(pid_t pid, RunFds& fds, bool with_input, bool crlf,
           const std::function<void(std::string_view)>& output)
      : pid_(pid),
        fds_(fds),
        with_input_(with_input),
        crlf_(crlf),
        output_(output),
        buffer_(kReadBlock),
        // While output flows the child's end is looked for now and then,
        // for output that something it started keeps coming.
        next_reap_(Clock::now() + std::chrono::milliseconds(kPollMs)) {}

  /// True when the run is over: the child has ended and its output has
  /// closed, or output has kept coming past the drain limit after its end.
  bool Done() {
    // The output has closed: the child has ended or is about to (its
    // descriptors close before its end is reported); keys could reach it
    // no longer.
    if (!output_open_) Reap(0);
    if (ended_ && !output_open_) return true;
    if (ended_ && !drain_until_) drain_until_ = Clock::now() + kDrainLimit;
    return drain_until_ && Clock::now() > *drain_until_;
  }

  /// What to wait for on the output side: keys to write go there too.
  short OutputEvents() const {
    return pending_keys_.empty() ? POLLIN : POLLIN | POLLOUT;
  }
  /// Whether the user's keys are read: not after the child's end, and not
  /// while too many wait to be written.
  bool WantsInput() const {
    return with_input_ && !ended_ && pending_keys_.size() < 4096;
  }
  /// How long the loop waits before it is quiet.  The screen is presented
  /// as the output changes it, at most once a frame while it flows, and
  /// once it pauses (a prompt waiting for the user).
  int Timeout() const {
    return unshown_ ? kPresentPauseMs : ended_ ? kDrainQuietMs : kPollMs;
  }

  /// Nothing came for Timeout(); false when the run is over.
  bool OnQuiet() {
    if (unshown_) {
      terminal::PresentScreen(false);
      unshown_ = false;
    }
    // Quiet after the child's end: whatever still holds its output is not
    // waited for.
    if (ended_) return false;
    Reap(WNOHANG);
    return true;
  }

  /// The output side is readable or hung up; false when it has closed.
  bool OnOutputReady() {
    bool would_wait = false;
    return ReadOutput(would_wait);
  }

  /// Reads what the output side has, without waiting: false when it has
  /// closed; `would_wait` when nothing was there yet.
  bool ReadOutput(bool& would_wait) {
    ssize_t n;
    if (ReadFd(fds_.reader, buffer_.data(), buffer_.size(), n)) {
      Deliver(buffer_.data(), static_cast<std::size_t>(n));
      terminal::MaybePresent();
      unshown_ = true;
      if (!ended_ && Clock::now() >= next_reap_) {
        Reap(WNOHANG);
        next_reap_ = Clock::now() + std::chrono::milliseconds(kPollMs);
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      // End of file on the pipe; EIO on the terminal: every descriptor of
      // its other side is closed.
      output_open_ = false;
      return false;
    } else {
      would_wait = true;
    }
    return true;
  }

  /// The output side takes keys.
  void OnKeysWritable() {
    if (pending_keys_.empty()) return;
    ssize_t n = write(fds_.reader, pending_keys_.data(), pending_keys_.size());
    if (n > 0) pending_keys_.erase(0, static_cast<std::size_t>(n));
  }

  /// The user's keys are readable.
  void OnInputReady() {
    ssize_t n;
    if (ReadFd(STDIN_FILENO, buffer_.data(), buffer_.size(), n)) {
      pending_keys_.append(buffer_.data(), static_cast<std::size_t>(n));
      // Ctrl-C goes to the child like any key (its terminal stops it), and
      // is noted: the user asked for the whole program to stop, even if the
      // child ends before the key reaches it.
      if (std::memchr(buffer_.data(), kCtrlCByte,
                      static_cast<std::size_t>(n)) != nullptr) {
        break_typed_ = true;
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      // The user's terminal is gone: hang up the child's as well, as a
      // terminal line that drops does, and run later children without
      // input.
      g_user_input_gone = true;
      with_input_ = false;
      kill(-pid_, SIGHUP);
    }
  }

  /// The program is asked to end: the child and what it started end too,
  /// by SIGTERM, and by SIGKILL when they are still there a second later.
  void Stop() {
    if (ended_) return;
    auto now = Clock::now();
    if (!stop_sent_) {
      stop_sent_ = now;
      kill(-pid_, SIGTERM);
    } else if (!kill_sent_ && now - *stop_sent_ > std::chrono::seconds(1)) {
      kill_sent_ = true;
      kill(-pid_, SIGKILL);
    }
    Reap(WNOHANG);
  }

  /// Looks for the child's end; with `options` 0 waits for it.
  void Reap(int options) {
    if (ended_) return;
    pid_t r;
    do {
      r = waitpid(pid_, &wait_status_, options);
    } while (r < 0 && errno == EINTR);
    if (r == pid_ || (r < 0 && errno == ECHILD)) ended_ = true;
  }

  /// True once the user typed Ctrl-C for the child.
  bool BreakTyped() const { return break_typed_; }

  /// Waits for the child's end; its wait status.
  int Finish() {
    Reap(0);
    terminal::MaybePresent();
    return wait_status_;
  }

 private:
  void Deliver(const char* data, std::size_t size) {
    if (!output_) return;
    if (!crlf_) {
      output_(std::string_view(data, size));
      return;
    }
    translated_.clear();
    AppendWithCrLf(std::string_view(data, size), translated_);
    output_(translated_);
  }

  pid_t pid_;
  RunFds& fds_;
  bool with_input_;
  bool crlf_;
  const std::function<void(std::string_view)>& output_;
  std::vector<char> buffer_;
  std::string translated_;
  std::string pending_keys_;
  bool output_open_ = true;
  bool ended_ = false;
  int wait_status_ = 0;
  // What was drawn before the child started is shown at the next frame, or
  // after the pause if the child says nothing.
  bool unshown_ = true;
  std::optional<Clock::time_point> drain_until_;
  Clock::time_point next_reap_;
  std::optional<Clock::time_point> stop_sent_;
  bool kill_sent_ = false;
  bool break_typed_ = false;
};

// Copies the child's output and the user's keys until the child has ended
// and its output has closed; the child's wait status.  `break_typed`: the
// user typed Ctrl-C meanwhile.
int Supervise(pid_t pid, RunFds& fds, bool with_input, bool crlf,
              const std::function<void(std::string_view)>& output,
              bool& break_typed) {
  ChildRun run(pid, fds, with_input, crlf, output);
  terminal::MaybePresent();
  while (!run.Done()) {
    if (ctrl_break::BreakSignalWaiting()) run.Stop();
    // With no keys to pass on, the output is read while it is there (a
    // child run ahead has usually put out all it has, and ended), and
    // waited for only when there is none.
    if (!run.WantsInput() && run.OutputEvents() == POLLIN) {
      bool would_wait = false;
      if (!run.ReadOutput(would_wait) || !would_wait) continue;
    }
    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    polled[count++] = {fds.reader, run.OutputEvents(), 0};
    int input_slot = -1;
    if (run.WantsInput()) {
      polled[count] = {STDIN_FILENO, POLLIN, 0};
      input_slot = static_cast<int>(count++);
    }
    int ready = poll(polled.data(), count, run.Timeout());
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      if (!run.OnQuiet()) break;
      continue;
    }
    short revents = polled[0].revents;
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && !run.OnOutputReady()) {
      continue;
    }
    if (revents & POLLOUT) run.OnKeysWritable();
    if (input_slot >= 0 && polled[input_slot].revents != 0) {
      run.OnInputReady();
    }
  }
  int status = run.Finish();
  break_typed = run.BreakTyped();
  return status;
}

}  // namespace

void SetChildInput(ChildInput input) { g_child_input = input; }

void SetChildOutput(ChildOutput output) { g_child_output = output; }

void ResetExec() {
  g_child_input = ChildInput::kAuto;
  g_child_output = ChildOutput::kAuto;
  g_user_input_gone = false;
}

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

struct StartedChild::Impl {
  pid_t pid = -1;
  RunFds fds;
  std::vector<std::string> args;  // the program's host path first
  int input = -1;                 // -1: the terminal opened anew
  bool with_input = false;
  bool crlf = false;
  bool finished = false;
  std::optional<Confinement> confinement;
  ChildSignalDefault child_signal;
};

StartedChild::StartedChild() : impl_(std::make_unique<Impl>()) {}

StartedChild::~StartedChild() {
  if (impl_->finished || impl_->pid <= 0) return;
  // Never seen to its turn: it and what it started end, and it is reaped.
  kill(-impl_->pid, SIGKILL);
  int status = 0;
  while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
  }
}

ExecResult StartedChild::Finish(
    const std::function<void(std::string_view)>& output) {
  ExecResult result;
  impl_->finished = true;
  int wait_status = Supervise(impl_->pid, impl_->fds, impl_->with_input,
                              impl_->crlf, output, result.break_typed);
  result.exit_status = StatusWordOf(wait_status);
  result.file_size_exceeded =
      WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGXFSZ;
  return result;
}

ChildEnd StartedChild::End() const {
  ChildEnd end;
  if (impl_->pid <= 0) return end;
  end.fd_ = static_cast<int>(syscall(SYS_pidfd_open, impl_->pid, 0));
  if (end.fd_ < 0) end.pid_ = impl_->pid;
  return end;
}

ChildEnd::~ChildEnd() { CloseFd(fd_); }

ChildEnd::ChildEnd(ChildEnd&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(std::exchange(other.pid_, -1)) {}

ChildEnd& ChildEnd::operator=(ChildEnd&& other) noexcept {
  if (this != &other) {
    CloseFd(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

void ChildEnd::Wait() {
  if (fd_ >= 0) {
    // A pidfd is readable once its process has ended, reaped or not.
    pollfd ended{fd_, POLLIN, 0};
    while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  if (pid_ <= 0) return;
  // Without a pidfd: a look that leaves the child to be reaped by Finish;
  // one reaped before the look is no child any more (ECHILD).
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
}
std::unique_ptr<StartedChild> Prepare(const ExecRequest& request,
                                      ExecResult& result) {
  result = ExecResult{};
  paths::HostPath host =
      paths::ResolvePath(Truncated(request.program, kMaxProgramPath));
  if (host.error != dos::kOk) {
    result.start_error = host.error;
    return nullptr;
  }
  auto child = std::unique_ptr<StartedChild>(new StartedChild());
  StartedChild::Impl& run = *child->impl_;
  run.args = SplitCommandTail(Truncated(request.command_tail, kMaxCommandTail));
  run.args.insert(run.args.begin(), host.path);

  // A terminal for the child only where its output is shown: a pipe
  // carries the same bytes for much less.
  bool on_terminal =
      g_child_output == ChildOutput::kTerminal ||
      (g_child_output == ChildOutput::kAuto && terminal::ScreenTaken());
  // The user's keys go to the child only from the terminal the screen is
  // shown on, in raw mode: every key, Ctrl-C included, arrives as bytes to
  // pass on.  (Raw mode is only ever set on a standard input that is a
  // terminal.)
  bool with_input = false;
  if (on_terminal && g_child_input == ChildInput::kAuto && !g_user_input_gone &&
      terminal::ScreenTaken()) {
    terminal::PrepareKeyInput();
    with_input = terminal::KeyInputRaw();
  }

  if (!with_input) {
    dos::Error error = dos::kOk;
    run.input = NullInput(error);
    if (run.input < 0) {
      result.start_error = error;
      return nullptr;
    }
  }
  dos::Error opened = on_terminal ? OpenTerminal(run.fds, request.columns,
                                                 request.rows, with_input)
                                  : OpenPipe(run.fds);
  if (opened != dos::kOk) {
    result.start_error = opened;
    return nullptr;
  }
  run.with_input = with_input;
  run.crlf = !on_terminal;
  run.confinement = request.confinement;
  return child;
}

dos::Error StartedChild::Spawn(int working_dir, int passed_fd, int reply_fd) {
  Impl& run = *impl_;
  // The passed files go from numbers above the ones the child's standard
  // descriptors and its own come from, so that their moves to kPassedFd
  // and kReplyFd cannot meet one of them.
  struct PassedCloser {
    int fd = -1;
    ~PassedCloser() {
      if (fd >= 0) close(fd);
    }
  } passed, reply;
  if (passed_fd >= 0) {
    passed.fd = fcntl(passed_fd, F_DUPFD_CLOEXEC, 10);
    if (passed.fd < 0) return StartErrorOf(errno);
  }
  if (reply_fd >= 0) {
    reply.fd = fcntl(reply_fd, F_DUPFD_CLOEXEC, 10);
    if (reply.fd < 0) return StartErrorOf(errno);
  }
  std::vector<char*> argv;
  argv.reserve(run.args.size() + 1);
  for (std::string& arg : run.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ChildPlan plan;
  plan.path = argv[0];
  plan.argv = argv.data();
  plan.envp = environ;
  plan.input = run.input;
  plan.input_name = run.fds.terminal_name.c_str();
  plan.output = run.fds.writer;
  plan.working_dir = working_dir;
  plan.passed = passed.fd;
  plan.reply = reply.fd;
  if (run.confinement) {
    plan.confined = true;
    if (run.confinement->as) {
      plan.switched = true;
      plan.uid = run.confinement->as->uid;
      plan.gid = run.confinement->as->gid;
    }
    if (run.confinement->max_file_size > 0) {
      plan.max_file_size = static_cast<rlim_t>(run.confinement->max_file_size);
    }
  }
  pid_t pid = -1;
  if (int err = SpawnChild(plan, pid)) return StartErrorOf(err);
  run.pid = pid;
  CloseFd(run.fds.writer);
  return dos::kOk;
}

std::unique_ptr<StartedChild> Start(const ExecRequest& request,
                                    ExecResult& result) {
  std::unique_ptr<StartedChild> child = Prepare(request, result);
  if (!child) return nullptr;
  result.start_error =
      child->Spawn(request.working_dir, request.passed_fd, request.reply_fd);
  if (result.start_error != dos::kOk) return nullptr;
  return child;
}

unsigned LookAheadJobs() {
  if (const char* set = std::getenv("NOTEPULL_JOBS")) {
    char* end = nullptr;
    unsigned long jobs = std::strtoul(set, &end, 10);
    if (end != set && *end == '\0' && jobs >= 1) {
      return static_cast<unsigned>(std::min<unsigned long>(jobs, kMaxJobs));
    }
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int count =
      sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return static_cast<unsigned>(
      std::clamp(count, 1, static_cast<int>(kMaxJobs)));
}

ExecResult Exec(const ExecRequest& request) {
  ExecResult result;
  std::unique_ptr<StartedChild> child = Start(request, result);
  if (!child) return result;
  return child->Finish(request.output);
}

}  // namespace exec
