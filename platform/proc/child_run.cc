#include "platform/proc/child_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dos_text.h"
#include "platform/core/sys.h"
#include "platform/tty/ctrl_break.h"
#include "platform/tty/terminal.h"

namespace child_run {
namespace {

using child_fds::RunFds;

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

bool ReadFd(int fd, char* buffer, std::size_t size, ssize_t& n) {
  n = sys::Read(fd, buffer, size);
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
    } else if (n == 0 || (n != -EAGAIN && n != -EWOULDBLOCK)) {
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
    // One write, never a loop: the poll comes back when it takes more.
    const ssize_t n = sys::Retry([&] {
      return write(fds_.reader, pending_keys_.data(), pending_keys_.size());
    });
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
    } else if (n == 0 || (n != -EAGAIN && n != -EWOULDBLOCK)) {
      // The user's terminal is gone: hang up the child's as well, as a
      // terminal line that drops does, and run later children without
      // input.
      input_gone_ = true;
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
    const pid_t r =
        sys::Retry([&] { return waitpid(pid_, &wait_status_, options); });
    if (r == pid_ || r == -ECHILD) ended_ = true;
  }

  /// True once the user typed Ctrl-C for the child.
  bool BreakTyped() const { return break_typed_; }
  /// True once the user's input has ended.
  bool InputGone() const { return input_gone_; }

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
  bool input_gone_ = false;
};

// One wait for the output side and, when keys are read, the user's input;
// false when the run is over.
bool PollOnce(ChildRun& run, const RunFds& fds) {
  std::array<pollfd, 2> polled{};
  nfds_t count = 0;
  polled[count++] = {fds.reader, run.OutputEvents(), 0};
  int input_slot = -1;
  if (run.WantsInput()) {
    polled[count] = {STDIN_FILENO, POLLIN, 0};
    input_slot = static_cast<int>(count++);
  }
  // Raw: a signal must end the wait, so that a break is seen at once.
  int ready = poll(polled.data(), count, run.Timeout());
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return run.OnQuiet();
  short revents = polled[0].revents;
  if ((revents & (POLLIN | POLLHUP | POLLERR)) && !run.OnOutputReady()) {
    return true;
  }
  if (revents & POLLOUT) run.OnKeysWritable();
  if (input_slot >= 0 && polled[input_slot].revents != 0) run.OnInputReady();
  return true;
}

}  // namespace

Supervised Supervise(pid_t pid, RunFds& fds, bool with_input, bool crlf,
                     const std::function<void(std::string_view)>& output) {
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
    if (!PollOnce(run, fds)) break;
  }
  Supervised done;
  done.wait_status = run.Finish();
  done.break_typed = run.BreakTyped();
  done.input_gone = run.InputGone();
  return done;
}

}  // namespace child_run
