#pragma once
// Program execution: load and execute a program file with a command tail,
// wait for it and report its exit status, as DOS function 4Bh does.
//
// Everything the child puts out (its standard output and standard error,
// and what it writes to /dev/tty when it has a terminal) is handed to the
// caller in order, in the blocks it comes in.  A line feed the child writes
// comes out as CR LF, as a DOS C program's text output reached the console.
//
// When the screen is shown on the terminal, the child runs on a
// pseudo-terminal of its own, sized to the window the caller draws it in,
// with the usual settings of a new terminal (which make LF CR LF).  When
// nothing is shown (standard output not a terminal: cron, pipes, tests) its
// output goes through a pipe and the LF becomes CR LF here, so the caller
// sees the same bytes at a fraction of the cost.
//
// Keyboard input: when the program shows its screen on the terminal that is
// its standard input, the user's keys go to the child's terminal unchanged,
// Ctrl-C included (the child's terminal then stops it with SIGINT), and the
// child's terminal is its controlling terminal, so a password prompt on
// /dev/tty shows in the window.  Otherwise (cron, pipes, tests, or the
// user's terminal gone) the child has no controlling terminal and reads end
// of input from standard input at once, so a prompt for a password or a
// confirmation fails instead of waiting for someone who is not there.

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

/// How a child that reads untrusted bytes (an archiver) is held in.  It
/// gets no new privileges (PR_SET_NO_NEW_PRIVS: a set-id program it runs
/// gains nothing), a umask of 077, no descriptor above kPassedFd (kReplyFd
/// when it is given one), and
/// limits it cannot raise: files of at most `max_file_size` bytes
/// (RLIMIT_FSIZE; a write past it ends the child by SIGXFSZ, see
/// ExecResult::file_size_exceeded), kConfinedOpenFiles open files,
/// kConfinedProcesses processes of its user, no core file.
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
  /// Receives everything the child puts out, a block at a time as it
  /// comes; never an empty block.
  std::function<void(std::string_view)> output;
  /// A directory held open to start the child in (-1: the current one).
  /// The child enters it by the descriptor, so nothing renamed or swapped
  /// on the way meanwhile can send it elsewhere.
  int working_dir = -1;
  /// An open file the child gets as its descriptor kPassedFd (-1: none),
  /// which it can open anew as /proc/self/fd/3 (the kernel judges that
  /// open by the child's own user).
  int passed_fd = -1;
  /// A file the child gets as its descriptor kReplyFd (-1: none), to write
  /// its answer into (platform/proc/reply.h).
  int reply_fd = -1;
  /// None: the child runs as the program does, with what it inherits.
  std::optional<Confinement> confinement;
};

/// The descriptor numbers an ExecRequest's passed_fd and reply_fd have in
/// the child.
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

/// Runs the program in the current directory (or the request's working
/// directory) with the program's environment and returns when it has ended
/// and all its output has been delivered.  While it runs the screen is
/// presented on the terminal as the output changes it, at most once a
/// frame.  A Ctrl-Break signalled from outside meanwhile (SIGTERM, SIGHUP,
/// SIGINT not typed on the child's terminal) ends the child at once: its
/// process group is sent SIGTERM, and SIGKILL a second later.
ExecResult Exec(const ExecRequest& request);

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

  /// Starts the child Prepare made ready, in the directory held open as
  /// `working_dir` and handed `passed_fd` and `reply_fd` (as in
  /// ExecRequest); the DOS
  /// error of a failed start, or 0.  Once, before Finish.  It touches only
  /// what the child was prepared with, so it may run on another thread
  /// than the rest, one child at a time there.
  [[nodiscard]] dos::Error Spawn(int working_dir, int passed_fd,
                                 int reply_fd = -1);
  /// Exec from here on: everything the child put out and puts out goes to
  /// `output` in order, the user's keys to the child; returns when it has
  /// ended.  Only after a Spawn that succeeded.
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

/// Starts the request's program (its `output` is not used: Finish takes
/// it).  Null, with `result.start_error` set, when it cannot be started.
std::unique_ptr<StartedChild> Start(const ExecRequest& request,
                                    ExecResult& result);

/// Start in two steps: everything but the start itself (the program's path
/// resolved, its arguments, its pipe or terminal), which then is Spawn.
/// The request's working_dir, passed_fd and reply_fd are not used: Spawn
/// takes them;
/// its confinement is kept for Spawn.
/// Null, with `result.start_error` set, when it cannot be prepared.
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
/// The choice for the children to come; kAuto until changed.  Tests that
/// must not read the developer's terminal choose kNone.
void SetChildInput(ChildInput input);

/// For the start of a run: child input and output back to kAuto, and an
/// earlier end of standard input forgotten.
void ResetExec();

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
/// The choice for the children to come; kAuto until changed.  Tests choose
/// to run each path.
void SetChildOutput(ChildOutput output);

/// The command tail as the child's arguments: split at blanks, empty parts
/// dropped.
std::vector<std::string> SplitCommandTail(std::string_view tail);

}  // namespace exec
