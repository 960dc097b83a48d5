// The signals of a run: Ctrl-Break from outside, a crash, and a resized or
// continued terminal.  A crash first puts the terminal back as far as a
// handler can, then ends the program as the signal would.  A request to end
// only ever asks: however many come, the program ends by its own way out,
// which removes what the batch made.

#include "platform/tty/signals.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <string_view>

#include "platform/core/sys.h"
#include "platform/tty/ctrl_break.h"
#include "platform/tty/terminal_writer.h"

namespace signals {

// Raw calls, not sys::WriteAll: a crash handler calls this, so it stays
// async-signal-safe, and it waits for a full terminal instead of failing.
void WriteAllToStdout(const char* data, std::size_t size) {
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

namespace {

// What the signal handlers may touch: flags, and the terminal settings to
// put back, written before the flags that announce them.
volatile std::sig_atomic_t g_screen_to_restore = 0;
volatile std::sig_atomic_t g_input_to_restore = 0;
volatile std::sig_atomic_t g_resized = 0;
// A request to end came by a signal: the run is on its way out for it.
volatile std::sig_atomic_t g_end_requested = 0;
termios g_saved_input;

struct SavedActions {
  struct sigaction brk[std::size(kBreakSignals)];
  struct sigaction crash[std::size(kCrashSignals)];
  struct sigaction redraw[std::size(kRedrawSignals)];
  struct sigaction pipe;
};
SavedActions g_saved_actions;
bool g_handlers_installed = false;

// Puts the terminal back as far as a signal handler can.
void EmergencyRestore() {
  if (g_screen_to_restore) {
    g_screen_to_restore = 0;
    std::string_view restore = terminal_writer::RestoreSequence();
    WriteAllToStdout(restore.data(), restore.size());
  }
  if (g_input_to_restore) {
    g_input_to_restore = 0;
    // Raw and not checked: a handler has no other way to put it back.
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_input);
  }
}

void ReRaise(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // sigaction fails only for a signal number that cannot be caught, and
  // this one was.
  (void)sigaction(sig, &dfl, nullptr);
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

// A request from outside (kill, a timeout, a closed terminal: the user's
// Ctrl-C reaches a child as a key) to stop, kept until the program can act.
// More are the same request: a closed terminal sends SIGHUP twice, TERM
// follows INT, and ending here would leave the extraction directories and
// pending entries behind.  SIGKILL is the end at once.
void OnBreakSignal(int) {
  g_end_requested = 1;
  ctrl_break::SignalEndRequest();
}

void OnRedrawSignal(int) { g_resized = 1; }

void Install(int sig, void (*handler)(int), int flags,
             struct sigaction* saved) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  // sigaction fails only for a signal that cannot be caught (SIGKILL,
  // SIGSTOP), none of the program's.
  (void)sigaction(sig, &sa, saved);
}

}  // namespace

void NoteScreenTaken(bool taken) { g_screen_to_restore = taken ? 1 : 0; }

void NoteInputSettings(const termios& saved) {
  g_saved_input = saved;
  g_input_to_restore = 1;
}

void ForgetInputSettings() { g_input_to_restore = 0; }

void RestoreInputSettings() {
  g_input_to_restore = 0;
  // Not checked: a terminal that takes its settings no more is gone.
  (void)sys::Retry(
      [] { return tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_input); });
}

bool TakeResized() {
  bool resized = g_resized != 0;
  g_resized = 0;
  return resized;
}

void InstallSignalHandlers() {
  if (g_handlers_installed) return;
  // Left in place by a run that ended on a signal's request (a program run
  // again in the same process): what they replaced stays the saved action.
  const bool left_in_place = g_end_requested != 0;
  g_end_requested = 0;
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
    if (left_in_place) continue;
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
  // Standard output that leads nowhere any more (a pipe whose reader
  // ended: `| tee` in a terminal that closed) fails the write, as a
  // terminal that hung up does, and never ends the program in the middle
  // of its way out.  Children get the default back (exec.cc).
  Install(SIGPIPE, SIG_IGN, 0, &g_saved_actions.pipe);
  g_handlers_installed = true;
}

void RemoveSignalHandlers() {
  if (!g_handlers_installed) return;
  // The actions saved by Install: each was taken, so each is given back;
  // but for a run that ends on a request by a signal, the handlers of those
  // stay: a second one in its last moments (SIGHUP just after SIGTERM, a
  // closed terminal's two) is the same request, not an end by that signal.
  if (g_end_requested == 0) {
    for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
      (void)sigaction(kBreakSignals[i], &g_saved_actions.brk[i], nullptr);
    }
  }
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    (void)sigaction(kCrashSignals[i], &g_saved_actions.crash[i], nullptr);
  }
  for (std::size_t i = 0; i < std::size(kRedrawSignals); ++i) {
    (void)sigaction(kRedrawSignals[i], &g_saved_actions.redraw[i], nullptr);
  }
  (void)sigaction(SIGPIPE, &g_saved_actions.pipe, nullptr);
  g_handlers_installed = false;
}

}  // namespace signals
