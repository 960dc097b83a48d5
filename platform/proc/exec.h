#pragma once
// Running a program as DOS function 4Bh does: prepared, started (on any
// thread), then seen to its end with everything it puts out handed back in
// order, its LF as CR LF.  It runs on a pseudo-terminal of its own where the
// screen is shown (the user's keys, Ctrl-C too, go to it, and /dev/tty is
// the window), otherwise on a pipe with no terminal and no input at all.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dos.h"
#include "platform/fs/files.h"

namespace exec {

/// The high byte of the exit status word: how the child ended.
inline constexpr std::uint16_t kEndedNormally = 0x0000;
inline constexpr std::uint16_t kEndedByCtrlC = 0x0100;          // SIGINT
inline constexpr std::uint16_t kEndedByCriticalError = 0x0200;  // any other
                                                                // signal

/// The longest program path and command tail the service takes; longer
/// texts are cut.
inline constexpr std::size_t kMaxProgramPath = 79;
inline constexpr std::size_t kMaxCommandTail = 126;

/// How a child that reads untrusted bytes is held in: no new privileges,
/// umask 077, no descriptor above kPassedFd (kReplyFd when given one), and
/// limits it cannot raise: files up to `max_file_size` (SIGXFSZ past it),
/// kConfinedOpenFiles files open, kConfinedProcesses of its user, no core.
struct Confinement {
  /// For a program run as root: the child runs as this user, with this
  /// group and no supplementary group (confine.h says who).  None: as the
  /// program's own user, which is all a program not run as root can do.
  std::optional<files::UserIds> as;
  /// 0: no limit of its own.
  std::uint64_t max_file_size = 0;
};
inline constexpr unsigned kConfinedOpenFiles = 64;
/// Counted over every process of the child's user (nobody's are often many
/// programs'), set after its change of user (a busy user's count then
/// never stops the child's own start): enough for a wrapper script's
/// commands while other programs run as that user, still a bound on a
/// fork bomb.
inline constexpr unsigned kConfinedProcesses = 256;

struct ExecRequest {
  /// A DOS path, resolved like any other (no search along PATH).
  std::string_view program;
  /// Split at blanks into the child's arguments; no shell is involved.
  std::string_view command_tail;
  /// The size of the child's terminal.
  std::uint16_t columns = 80;
  std::uint16_t rows = 25;
  /// None: the child runs as the program does, with what it inherits.
  std::optional<Confinement> confinement;
};

/// The descriptor numbers of StartedChild::Spawn's passed_fd and reply_fd
/// in the child.
inline constexpr int kPassedFd = 3;
inline constexpr int kReplyFd = 4;

struct ExecResult {
  /// 0 when the child ran; otherwise the DOS error of the failed start:
  /// 2 no such file, 3 no such directory, 5 not executable (no execute
  /// permission, a directory), 11 not a program format the system runs,
  /// 8 no memory or processes left.  A confined child whose change of
  /// user or limits fails does not run: 5 (not permitted) or 8.
  dos::Error start_error = dos::kOk;
  /// The low byte is the child's exit code, the high byte how it ended:
  /// kEndedNormally, kEndedByCtrlC (SIGINT), kEndedByCriticalError (any
  /// other signal); after a signal the low byte is 0.
  std::uint16_t exit_status = 0;
  /// The user typed Ctrl-C while the child ran: it went to the child, and
  /// asks for the whole program to stop.
  bool break_typed = false;
  /// The child was ended by its file size limit (SIGXFSZ, the default
  /// action kept for it): a file it wrote reached
  /// Confinement::max_file_size.  exit_status then says
  /// kEndedByCriticalError.
  bool file_size_exceeded = false;
};

/// The end of a child StartedChild::Spawn started, to be waited for on
/// another thread than the one that finishes it, and without reaping it
/// (Finish does): a thread holds a slot while its child runs.
class ChildEnd {
 public:
  ChildEnd() = default;  // none: Wait returns at once
  ~ChildEnd();
  ChildEnd(ChildEnd&& other) noexcept;
  ChildEnd& operator=(ChildEnd&& other) noexcept;
  /// Returns once the child has ended, reaped or not.
  void Wait();

 private:
  friend class StartedChild;
  int fd_ = -1;   // the child's pidfd
  int pid_ = -1;  // without one (an old kernel): its process id
};

/// A child started and not yet seen to its end, for running children
/// ahead of the one whose output is shown: what it puts out waits in its
/// pipe or terminal (the child waits once that is full) until Finish.
/// Destroyed before Finish, it is ended (SIGKILL to its process group) and
/// reaped.
class StartedChild {
 public:
  ~StartedChild();
  StartedChild(const StartedChild&) = delete;
  StartedChild& operator=(const StartedChild&) = delete;

  /// Starts the prepared child in the directory held as `working_dir` (-1:
  /// the current one), entered by the descriptor, with `passed_fd` as its
  /// kPassedFd and `reply_fd` as kReplyFd (-1: none): a start error, or 0.
  /// Once, before Finish; it touches only what was prepared, so it may run
  /// on another thread, one child at a time there.
  [[nodiscard]] dos::Error Spawn(int working_dir, int passed_fd,
                                 int reply_fd = -1);
  /// Hands what the child put out and puts out to `output` in order (never
  /// an empty block), the user's keys to the child, the screen presented at
  /// most once a frame, until it has ended.  A Ctrl-Break from outside ends
  /// it (SIGTERM to its group, SIGKILL a second later).  After a Spawn that
  /// succeeded.
  ExecResult Finish(const std::function<void(std::string_view)>& output);
  /// After a Spawn that succeeded, on its thread and before Finish can
  /// reap the child: its end, for another thread to wait on.
  ChildEnd End() const;

 private:
  friend std::unique_ptr<StartedChild> Prepare(const ExecRequest&, ExecResult&);
  StartedChild();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Everything of a start but the start itself (the program's path resolved,
/// its arguments, its pipe or terminal), which then is Spawn; its
/// confinement is kept for Spawn.  Null, with `result.start_error` set,
/// when it cannot be prepared.
std::unique_ptr<StartedChild> Prepare(const ExecRequest& request,
                                      ExecResult& result);

/// How many archivers a batch runs at once: NOTEPULL_JOBS when set to a
/// number from 1, otherwise the processors this process may use, at most
/// kMaxJobs.
inline constexpr unsigned kMaxJobs = 16;
unsigned LookAheadJobs();

/// Where the child's keyboard input comes from.
enum class ChildInput : std::uint8_t {
  /// The user's terminal when standard input is one (and has not ended),
  /// otherwise none.
  kAuto,
  /// None, whatever standard input is.
  kNone,
};
/// The choice for the session's children to come; kAuto until changed (a
/// new session forgets it, and an earlier end of standard input).  Tests
/// that must not read the developer's terminal choose kNone.
void SetChildInput(ChildInput input);

/// Where the child's output goes.
enum class ChildOutput : std::uint8_t {
  /// A pseudo-terminal when the screen is shown on the terminal, otherwise
  /// a pipe.
  kAuto,
  /// A pseudo-terminal of its own, whether or not the screen is shown.
  kTerminal,
  /// A pipe, whether or not the screen is shown.
  kPipe,
};
/// The choice for the session's children to come; kAuto until changed.
/// Tests choose to run each path.
void SetChildOutput(ChildOutput output);

/// The command tail as the child's arguments: split at blanks, empty parts
/// dropped.
std::vector<std::string> SplitCommandTail(std::string_view tail);

}  // namespace exec
