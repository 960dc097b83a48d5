#pragma once
// The signal handling of a run that uses the terminal, for terminal.cc.
// The handlers touch only what is announced here: whether the screen is
// taken, the input settings to put back, and a flag for a resize; and, for
// a break, the flags of ctrl_break.h.

#include <signal.h>
#include <termios.h>

#include <cstddef>

namespace signals {

/// The signals a run catches; with SIGPIPE, which it ignores, what a child
/// must get the default of back (exec's spawn).
inline constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                        SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
inline constexpr int kRedrawSignals[] = {SIGWINCH, SIGCONT};

/// Installs the handlers of the break, crash and redraw signals (once);
/// a hangup or interrupt the caller ignores stays ignored.  A break signal
/// only ever asks for the end, however many come; SIGPIPE is ignored, so a
/// write to output nobody reads fails instead.
void InstallSignalHandlers();
/// Puts back the actions that were there before.
void RemoveSignalHandlers();

/// Writes all of `data` to standard output, retrying after signals and a
/// full terminal buffer; gives up on a terminal that has gone away.  The
/// terminal's one writer: every frame and every line goes through it, and
/// a crash handler's restore sequence too.  Async-signal-safe.
void WriteAllToStdout(const char* data, std::size_t size);

/// Whether a crash must write the restore sequence.
void NoteScreenTaken(bool taken);
/// The input settings a crash puts back, set before raw mode is entered.
void NoteInputSettings(const termios& saved);
/// Raw mode was not entered after all.
void ForgetInputSettings();
/// Puts the noted input settings back now.
void RestoreInputSettings();

/// True once after the terminal was resized or continued.
bool TakeResized();

}  // namespace signals
