#pragma once
// Running a program as a user would, on a fresh pseudo-terminal with keys
// typed at given moments, its output collected, under a time limit; and a
// small tmux driver for the screen a real terminal shows.  Keys typed
// before raw mode are echoed and edited: wait for output before typing.

#include <string>
#include <vector>

namespace testing_pty {

/// One step of the typing: wait until the output holds `wait_for` (after
/// what earlier steps waited for; empty: no wait), then `delay_ms` more,
/// then type `send`.
struct PtyStep {
  std::string wait_for;
  int delay_ms = 0;
  std::string send;
};

struct PtyRun {
  std::string program;  // path of the executable
  std::vector<std::string> args;
  std::string working_dir;  // empty: this process's
  /// "NAME=value" entries added to this process's environment (replacing
  /// one of the same name); TERM defaults to xterm-256color, LANG to
  /// C.UTF-8, and COLORTERM and XTERM_VERSION are not set.
  std::vector<std::string> env;
  int columns = 80;
  int rows = 25;
  std::vector<PtyStep> steps;
  /// After this the program is killed (SIGKILL) and `timed_out` set.
  int timeout_ms = 20000;
};

struct PtyResult {
  std::string output;  // every byte the program wrote to its terminal
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, or 0
  bool timed_out = false;
  std::size_t steps_done = 0;
  /// The terminal's local modes when the program had ended (termios
  /// c_lflag): ICANON and ECHO are set again if it gave the terminal back.
  unsigned int final_lflag = 0;
  std::string error;  // why it could not be started; empty when it ran
};

PtyResult RunOnPty(const PtyRun& run);

/// The output with every escape sequence and control byte other than
/// line ends removed: the plain text the program wrote.
std::string PlainText(const std::string& output);

/// A private tmux server (no configuration, no status line) with one
/// window of the given size running `command`; the pane stays after it
/// ends, for its last screen and exit status, and all dies on destruction.
/// `command_leads`: the command leads its terminal's session, as a window's
/// shell does (its exit status then goes unread: WaitExit gives -1).
class TmuxSession {
 public:
  TmuxSession(const std::vector<std::string>& command, int columns = 80,
              int rows = 25, const std::string& working_dir = "",
              const std::vector<std::string>& env = {},
              bool command_leads = false);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  /// False when tmux could not start the session.
  bool ok() const { return ok_; }
  /// tmux send-keys arguments: key names ("F10", "Up", "C-c", "Escape")
  /// or, with `literal`, text typed as it is.
  void SendKeys(const std::vector<std::string>& keys, bool literal = false);
  /// Resizes the window, as a user drags a terminal emulator's edge: the
  /// command gets SIGWINCH.
  void Resize(int columns, int rows);
  /// The pane's text, the lines that have scrolled off the top first;
  /// with `escapes`, with its colours as SGR sequences.
  std::string Capture(bool escapes = false) const;
  /// Waits until the pane shows `text`; false after `timeout_ms`.
  bool WaitFor(const std::string& text, int timeout_ms = 10000) const;
  /// Waits until the command has ended; its exit code (128 + the signal
  /// when a signal ended it), or -1 after `timeout_ms`.
  int WaitExit(int timeout_ms = 10000) const;
  /// tmux kill-session: the pane's terminal is closed, as a user closes a
  /// terminal window, and what runs on it gets SIGHUP.
  void KillSession();

 private:
  std::string Tmux(const std::vector<std::string>& args,
                   int* status = nullptr) const;

  std::string socket_;
  std::string config_;
  std::string status_;  // the command's exit code, written when it ends
  bool ok_ = false;
};

/// A captured screen split into its rows (the text between line ends).
std::vector<std::string> ScreenRows(const std::string& screen);
/// The last 25 rows of a capture (the history comes first), each split
/// into its cells: one UTF-8 character a cell.
std::vector<std::vector<std::string>> ScreenCells(const std::string& capture);

/// True when tmux is installed.
bool TmuxAvailable();

// The real program on a pseudo-terminal of its own, as from a user's
// shell, for tests that signal it at chosen moments.  Its output is read
// all the time, so it never waits on a full terminal.
class ProgramOnPty {
 public:
  /// Starts `exe` with `args` in `dir` on an 80x25 terminal, with the
  /// environment RunOnPty gives.
  ProgramOnPty(const std::string& exe, const std::vector<std::string>& args,
               const std::string& dir);
  /// Kills the program if it still runs.
  ~ProgramOnPty();
  ProgramOnPty(const ProgramOnPty&) = delete;
  ProgramOnPty& operator=(const ProgramOnPty&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  void Signal(int sig);
  /// Reads the output until the program ends, `timeout_ms` at most: true
  /// when it ended.  A short wait lets a running program go on for a
  /// while.
  bool Wait(int timeout_ms);
  /// The exit code, or -1 after a signal.
  int exit_code() const;
  const std::string& output() const { return output_; }
  /// The terminal's local modes once the program had ended (termios
  /// c_lflag).
  unsigned int final_lflag() const { return final_lflag_; }

 private:
  void Drain();
  bool Ended();

  int pid_ = -1;
  int master_ = -1;
  int status_ = 0;
  std::string output_;
  unsigned int final_lflag_ = 0;
};

}  // namespace testing_pty
