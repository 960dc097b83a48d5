// The run's terminal: taking and giving back the screen, presenting video
// memory, console text as ordinary lines, and the signals that must never
// leave the terminal in raw mode on the alternate screen.

#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/glyphs.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPresentInterval = std::chrono::milliseconds(16);

struct TerminalState {
  bool active = false;  // between StartTerminal and EndTerminal
  bool tty = false;     // standard output is a terminal the run uses
  Charset charset = Charset::kUtf8;
  bool taken = false;
  FrameWriter writer;
  // Ordinary text written while the screen is taken, since the last clear.
  std::string pending;
  // Ordinary text printed straight away ends inside a line.
  bool direct_line_open = false;
  Clock::time_point last_present;
  bool input_raw = false;
};

TerminalState g_term;

// What the signal handlers may touch: flags, and the terminal settings to
// put back, written before the flags that announce them.
volatile std::sig_atomic_t g_screen_to_restore = 0;
volatile std::sig_atomic_t g_input_to_restore = 0;
volatile std::sig_atomic_t g_resized = 0;
termios g_saved_input;

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                 SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
constexpr int kRedrawSignals[] = {SIGWINCH, SIGCONT};

struct SavedActions {
  struct sigaction brk[std::size(kBreakSignals)];
  struct sigaction crash[std::size(kCrashSignals)];
  struct sigaction redraw[std::size(kRedrawSignals)];
};
SavedActions g_saved_actions;
bool g_handlers_installed = false;

// Writes everything, retrying after signals and a full terminal buffer;
// gives up on a terminal that has gone away.  Async-signal-safe.
void WriteAll(const char* data, std::size_t size) {
  int full_tries = 0;
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && ++full_tries < 50) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    return;
  }
}
void WriteAll(std::string_view s) { WriteAll(s.data(), s.size()); }

// Puts the terminal back as far as a signal handler can.
void EmergencyRestore() {
  if (g_screen_to_restore) {
    g_screen_to_restore = 0;
    std::string_view restore = RestoreSequence();
    WriteAll(restore.data(), restore.size());
  }
  if (g_input_to_restore) {
    g_input_to_restore = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_input);
  }
}

void ReRaise(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void OnCrashSignal(int sig) {
  EmergencyRestore();
  ReRaise(sig);
}

// Ctrl-Break; a second request before the program has acted on the first
// ends it at once, for a program that no longer reaches a console call.
void OnBreakSignal(int sig) {
  if (console::BreakSignalWaiting()) {
    EmergencyRestore();
    ReRaise(sig);
    return;
  }
  // Kept until the program can act on it, also while a child runs: the
  // user's Ctrl-C then reaches the child as a key, so a signal here comes
  // from outside (kill, timeout, a terminal not in raw mode) and asks the
  // whole program to stop.
  (void)sig;
  console::SignalHangup();
}

void OnRedrawSignal(int) { g_resized = 1; }

void Install(int sig, void (*handler)(int), int flags,
             struct sigaction* saved) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, saved);
}

void InstallHandlers() {
  if (g_handlers_installed) return;
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
    // A hangup or interrupt the caller chose to ignore (nohup, a
    // background job of a script) stays ignored.
    int sig = kBreakSignals[i];
    struct sigaction current {};
    if ((sig == SIGHUP || sig == SIGINT) &&
        sigaction(sig, nullptr, &current) == 0 &&
        current.sa_handler == SIG_IGN) {
      g_saved_actions.brk[i] = current;
      continue;
    }
    Install(sig, OnBreakSignal, 0, &g_saved_actions.brk[i]);
  }
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    Install(kCrashSignals[i], OnCrashSignal, SA_RESETHAND | SA_NODEFER,
            &g_saved_actions.crash[i]);
  }
  for (std::size_t i = 0; i < std::size(kRedrawSignals); ++i) {
    Install(kRedrawSignals[i], OnRedrawSignal, SA_RESTART,
            &g_saved_actions.redraw[i]);
  }
  g_handlers_installed = true;
}

void RemoveHandlers() {
  if (!g_handlers_installed) return;
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
    sigaction(kBreakSignals[i], &g_saved_actions.brk[i], nullptr);
  }
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    sigaction(kCrashSignals[i], &g_saved_actions.crash[i], nullptr);
  }
  for (std::size_t i = 0; i < std::size(kRedrawSignals); ++i) {
    sigaction(kRedrawSignals[i], &g_saved_actions.redraw[i], nullptr);
  }
  g_handlers_installed = false;
}

void ApplyTerminalSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
      ws.ws_row > 0) {
    g_term.writer.SetTerminalSize(ws.ws_col, ws.ws_row);
  } else {
    g_term.writer.SetTerminalSize(bios::kColumns, bios::kRows);
  }
}

void RestoreInput() {
  if (!g_term.input_raw) return;
  g_input_to_restore = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_input);
  g_term.input_raw = false;
}

void AtExit() { EndTerminal(); }

}  // namespace

void StartTerminal(bool use_terminal) {
  if (g_term.active) EndTerminal();
  g_term = TerminalState{};
  g_term.active = true;
  g_term.tty = use_terminal && isatty(STDOUT_FILENO) == 1;
  g_term.charset = LocaleIsUtf8() ? Charset::kUtf8 : Charset::kAscii;
  g_term.writer = FrameWriter(g_term.charset);
  g_resized = 0;
  InstallHandlers();
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(AtExit);
    at_exit_registered = true;
  }
}

void EndTerminal() {
  if (!g_term.active) return;
  if (g_term.taken) {
    PresentScreen(false);
    g_screen_to_restore = 0;
    WriteAll(RestoreSequence());
    g_term.taken = false;
  }
  RestoreInput();
  // Text printed straight away that stopped inside a line gets its line
  // end, so what follows (or the shell's prompt) starts on a line of its
  // own.
  if (g_term.direct_line_open) WriteAll("\n");
  WriteAll(g_term.pending);
  g_term.pending.clear();
  RemoveHandlers();
  g_term.active = false;
}

void TakeScreen() {
  if (!g_term.active || !g_term.tty || g_term.taken) return;
  PrepareKeyInput();
  g_term.taken = true;
  ApplyTerminalSize();
  g_resized = 0;
  g_screen_to_restore = 1;
  WriteAll(EnterSequence());
  g_term.last_present = Clock::time_point{};
}

bool ScreenTaken() { return g_term.taken; }

void PresentScreen(bool force) {
  if (!g_term.taken) return;
  std::string out;
  if (g_resized || force) {
    g_resized = 0;
    ApplyTerminalSize();
    out += "\x1b[0m\x1b[2J";
  }
  std::uint8_t col, row, start, end;
  bios::GetCursorPos(col, row);
  bios::GetCursorShape(start, end);
  Frame frame{bios::VideoMemory(bios::kColourSegment),
              col,
              row,
              start,
              end,
              bios::UserFontLoaded()};
  g_term.writer.Render(frame, out);
  WriteAll(out);
  g_term.last_present = Clock::now();
}

void MaybePresent() {
  if (!g_term.taken) return;
  if (Clock::now() - g_term.last_present < kPresentInterval) return;
  PresentScreen(false);
}

void ConsoleOutput(std::string_view text, std::uint8_t attr) {
  if (!g_term.active || text.empty()) return;
  std::string out;
  AppendOrdinaryText(text, attr, bios::UserFontLoaded(), g_term.charset,
                     g_term.tty, out);
  if (g_term.taken) {
    g_term.pending += out;
    return;
  }
  // Straight to standard output: before the screen is taken, and always
  // when it is not a terminal.
  if (out.empty()) return;
  WriteAll(out);
  g_term.direct_line_open = out.back() != '\n';
}

void ScreenCleared() { g_term.pending.clear(); }

void PrepareKeyInput() {
  if (g_term.input_raw || !g_term.active || isatty(STDIN_FILENO) != 1) return;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                        INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_saved_input = saved;
  g_input_to_restore = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    g_input_to_restore = 0;
    return;
  }
  g_term.input_raw = true;
}

bool KeyInputRaw() { return g_term.input_raw; }

}  // namespace platform
