#include "platform/proc/child_spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/core/sys.h"
#include "platform/tty/signals.h"

namespace child_spawn {
namespace {

// The kernel's signal set: one bit a signal, 64 of them.
using KernelSigset = std::uint64_t;
constexpr KernelSigset Bit(int sig) { return KernelSigset{1} << (sig - 1); }

long SetKernelMask(const KernelSigset* set, KernelSigset* old) {
  return syscall(SYS_rt_sigprocmask, SIG_SETMASK, set, old,
                 sizeof(KernelSigset));
}

// What the child sets back to the default: what the run catches or
// ignores (a handler of ours must never run in the child), and what a
// caller may have left ignored that the child's program must not inherit.
// SIGXFSZ's default ends a child past its file size limit; SIGCHLD is the
// default while any child is there (ChildSignalDefault).
constexpr KernelSigset ChildDefaultSignals() {
  KernelSigset set =
      Bit(SIGPIPE) | Bit(SIGTSTP) | Bit(SIGTTIN) | Bit(SIGTTOU) | Bit(SIGXFSZ);
  for (int sig : signals::kBreakSignals) set |= Bit(sig);
  for (int sig : signals::kCrashSignals) set |= Bit(sig);
  for (int sig : signals::kRedrawSignals) set |= Bit(sig);
  return set;
}

// The kernel's struct sigaction, for rt_sigaction.
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  KernelSigset mask;
};

// From here to execve only raw system calls: the child runs on the
// parent's memory, where a library call could take a lock another thread
// holds or be intercepted into the parent's state, and the C library's
// set-id calls would change every thread of the parent.
bool Sys(long result) { return result >= 0; }

[[noreturn]] void ChildFailed(ChildPlan& plan) {
  plan.err = errno != 0 ? errno : EINVAL;
  syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Moves `from` to descriptor `to`, kept across execve.
bool MoveFd(int from, int to) {
  if (from == to) return Sys(syscall(SYS_fcntl, to, F_SETFD, 0));
  return syscall(SYS_dup3, from, to, 0) == to;
}

void ResetSignals() {
  const KernelAction by_default{SIG_DFL, 0, nullptr, 0};
  for (KernelSigset left = ChildDefaultSignals(); left != 0; left &= left - 1) {
    (void)syscall(SYS_rt_sigaction, __builtin_ctzll(left) + 1, &by_default,
                  nullptr, sizeof(KernelSigset));
  }
}

// Standard input, output and error, then the passed files as 3 and 4.
void MoveDescriptors(ChildPlan& plan) {
  int input = plan.input;
  if (input < 0) {
    input = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, plan.input_name, O_RDWR));
    if (input < 0) ChildFailed(plan);
  }
  if (!MoveFd(input, STDIN_FILENO)) ChildFailed(plan);
  if (input != plan.input && input != STDIN_FILENO) syscall(SYS_close, input);
  if (!MoveFd(plan.output, STDOUT_FILENO) ||
      !MoveFd(plan.output, STDERR_FILENO)) {
    ChildFailed(plan);
  }
  if (plan.passed >= 0 && !MoveFd(plan.passed, plan.passed_as)) {
    ChildFailed(plan);
  }
  if (plan.reply >= 0 && !MoveFd(plan.reply, plan.reply_as)) {
    ChildFailed(plan);
  }
}

void SetLimit(ChildPlan& plan, int resource, std::uint64_t limit) {
  const struct rlimit both {
    static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)
  };
  if (!Sys(syscall(SYS_prlimit64, 0, resource, &both, nullptr))) {
    ChildFailed(plan);
  }
}

void Confine(ChildPlan& plan) {
  // Nothing inherited that it does not use: a descriptor the program was
  // started with and left open goes.  (An old kernel without the call
  // keeps them.)
  const int last = plan.reply >= 0 ? plan.reply_as : plan.passed_as;
  (void)syscall(SYS_close_range, last + 1, ~0U, 0);
  if (plan.switched &&
      (!Sys(syscall(SYS_setgroups, 0, nullptr)) ||
       !Sys(syscall(SYS_setresgid, plan.gid, plan.gid, plan.gid)) ||
       !Sys(syscall(SYS_setresuid, plan.uid, plan.uid, plan.uid)))) {
    ChildFailed(plan);
  }
  if (!Sys(syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0))) {
    ChildFailed(plan);
  }
  (void)syscall(SYS_umask, 077);
  SetLimit(plan, RLIMIT_FSIZE, plan.max_file_size);
  SetLimit(plan, RLIMIT_NOFILE, plan.open_files);
  SetLimit(plan, RLIMIT_CORE, 0);
  // After the change of user: a limit below the new user's process count
  // at the change would make execve fail (the kernel's PF_NPROC_EXCEEDED
  // rule); from here it bounds only what the child starts.
  SetLimit(plan, RLIMIT_NPROC, plan.processes);
}

// The child, on a stack of its own, every signal blocked.
__attribute__((no_sanitize_address)) int ChildMain(void* arg) {
  ChildPlan& plan = *static_cast<ChildPlan*>(arg);
  ResetSignals();
  // First, while no descriptor has been moved over the directory's.
  if (plan.working_dir >= 0 && !Sys(syscall(SYS_fchdir, plan.working_dir))) {
    ChildFailed(plan);
  }
  // A session of its own: with input, the terminal becomes its
  // controlling terminal (a session leader opening it), so Ctrl-C typed
  // there stops it and /dev/tty is the window; without, it has none, and a
  // program that asks on /dev/tty fails at once.
  if (!Sys(syscall(SYS_setsid))) ChildFailed(plan);
  MoveDescriptors(plan);
  if (plan.confined) Confine(plan);
  const KernelSigset none = 0;
  if (!Sys(SetKernelMask(&none, nullptr))) ChildFailed(plan);
  syscall(SYS_execve, plan.path, plan.argv, plan.envp);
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

}  // namespace

int SpawnChild(ChildPlan& plan, pid_t& pid) {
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
    (void)sys::Retry([&] { return waitpid(pid, &status, 0); });
    pid = -1;
    return plan.err;
  }
  return 0;
}

ChildSignalDefault::ChildSignalDefault() {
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

ChildSignalDefault::~ChildSignalDefault() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.users == 0 && s.restore) (void)sigaction(SIGCHLD, &s.saved, nullptr);
}

ChildSignalDefault::Shared& ChildSignalDefault::shared() {
  static Shared s;
  return s;
}

}  // namespace child_spawn
