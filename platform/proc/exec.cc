#include "platform/proc/exec.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/session_state.h"
#include "platform/core/short_string.h"
#include "platform/core/sys.h"
#include "platform/fs/paths.h"
#include "platform/proc/child_fds.h"
#include "platform/proc/child_pty.h"
#include "platform/proc/child_run.h"
#include "platform/proc/child_spawn.h"
#include "platform/tty/terminal.h"

extern char** environ;

namespace exec {
namespace {

using sys::CloseFd;

// The session's settings for its children, and what its children left.
struct Children : session_state::Part {
  ChildInput input = ChildInput::kAuto;
  ChildOutput output = ChildOutput::kAuto;
  // Standard input ended (or failed) while a child read it: no later child
  // gets the user's terminal.
  bool user_input_gone = false;
  int null_input = -1;  // opened at the first child without keys
  ~Children() override { CloseFd(null_input); }
};

Children& ChildrenNow() {
  return session_state::Current().Get<Children>(session_state::Slot::kChildren);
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

// A passed file the child cannot move straight to its number (one below
// it would be written over first), copied above them for the start.
class HighCopy {
 public:
  // The descriptor to hand the child: `fd` itself, or a copy; -1 with
  // `error` set when no copy could be made.
  int Of(int fd, int own, dos::Error& error) {
    if (fd < 0 || fd >= own) return fd;
    const int copy = sys::Dup(fd, kReplyFd + 1);
    if (copy < 0) {
      error = dos::FromStartErrno(-copy);
      return -1;
    }
    copy_ = copy;
    return copy_;
  }
  ~HighCopy() { CloseFd(copy_); }

 private:
  int copy_ = -1;
};

}  // namespace

void SetChildInput(ChildInput input) { ChildrenNow().input = input; }

void SetChildOutput(ChildOutput output) { ChildrenNow().output = output; }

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
  child_fds::RunFds fds;
  std::vector<std::string> args;  // the program's host path first
  std::vector<char*> argv;
  // All but the start's descriptors, made by Prepare.
  child_spawn::ChildPlan plan;
  bool with_input = false;
  bool crlf = false;
  bool finished = false;
  child_spawn::ChildSignalDefault child_signal;

  void MakePlan(const std::optional<Confinement>& confinement);
};

void StartedChild::Impl::MakePlan(
    const std::optional<Confinement>& confinement) {
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  plan.path = argv[0];
  plan.argv = argv.data();
  plan.envp = environ;
  plan.input_name = fds.terminal_name.c_str();
  plan.passed_as = kPassedFd;
  plan.reply_as = kReplyFd;
  if (!confinement) return;
  plan.confined = true;
  if (confinement->as) {
    plan.switched = true;
    plan.uid = confinement->as->uid;
    plan.gid = confinement->as->gid;
  }
  if (confinement->max_file_size > 0) {
    plan.max_file_size = confinement->max_file_size;
  }
  plan.open_files = kConfinedOpenFiles;
  plan.processes = kConfinedProcesses;
}

StartedChild::StartedChild() : impl_(std::make_unique<Impl>()) {}

StartedChild::~StartedChild() {
  if (impl_->finished || impl_->pid <= 0) return;
  // Never seen to its turn: it and what it started end, and it is reaped.
  kill(-impl_->pid, SIGKILL);
  int status = 0;
  (void)sys::Retry([&] { return waitpid(impl_->pid, &status, 0); });
}

dos::Error StartedChild::Spawn(int working_dir, int passed_fd, int reply_fd) {
  Impl& run = *impl_;
  dos::Error error = dos::kOk;
  HighCopy passed;
  HighCopy reply;
  run.plan.working_dir = working_dir;
  run.plan.passed = passed.Of(passed_fd, kPassedFd, error);
  run.plan.reply = reply.Of(reply_fd, kReplyFd, error);
  if (error != dos::kOk) return error;
  run.plan.output = run.fds.writer;
  pid_t pid = -1;
  if (int err = child_spawn::SpawnChild(run.plan, pid)) {
    return dos::FromStartErrno(err);
  }
  run.pid = pid;
  CloseFd(run.fds.writer);
  return dos::kOk;
}

ExecResult StartedChild::Finish(
    const std::function<void(std::string_view)>& output) {
  impl_->finished = true;
  const child_run::Supervised done = child_run::Supervise(
      impl_->pid, impl_->fds, impl_->with_input, impl_->crlf, output);
  if (done.input_gone) ChildrenNow().user_input_gone = true;
  ExecResult result;
  result.break_typed = done.break_typed;
  result.exit_status = StatusWordOf(done.wait_status);
  result.file_size_exceeded =
      WIFSIGNALED(done.wait_status) && WTERMSIG(done.wait_status) == SIGXFSZ;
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
    (void)sys::Retry([&] { return poll(&ended, 1, -1); });
    return;
  }
  if (pid_ <= 0) return;
  // Without a pidfd: a look that leaves the child to be reaped by Finish;
  // one reaped before the look is no child any more (ECHILD).
  siginfo_t info{};
  (void)sys::Retry([&] {
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  });
}

namespace {

// Whether the child gets a terminal, and the user's keys on it.
void ChooseWay(bool& on_terminal, bool& with_input) {
  // A terminal for the child only where its output is shown: a pipe
  // carries the same bytes for much less.
  const Children& children = ChildrenNow();
  on_terminal =
      children.output == ChildOutput::kTerminal ||
      (children.output == ChildOutput::kAuto && terminal::ScreenTaken());
  // The keys only from the terminal the screen is shown on, in raw mode:
  // every key, Ctrl-C included, arrives as bytes to pass on.  (Raw mode is
  // only ever set on a standard input that is a terminal.)
  with_input = false;
  if (on_terminal && children.input == ChildInput::kAuto &&
      !children.user_input_gone && terminal::ScreenTaken()) {
    terminal::PrepareKeyInput();
    with_input = terminal::KeyInputRaw();
  }
}

}  // namespace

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
  bool on_terminal = false;
  ChooseWay(on_terminal, run.with_input);
  if (!run.with_input) {
    run.plan.input =
        child_fds::NullInput(ChildrenNow().null_input, result.start_error);
    if (run.plan.input < 0) return nullptr;
  }
  result.start_error =
      on_terminal ? child_pty::OpenTerminal(run.fds, request.columns,
                                            request.rows, run.with_input)
                  : child_fds::OpenPipe(run.fds);
  if (result.start_error != dos::kOk) return nullptr;
  run.crlf = !on_terminal;
  run.MakePlan(request.confinement);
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

}  // namespace exec
