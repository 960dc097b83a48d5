#pragma once
// Ctrl-Break and the requests to end, as flags the console acts on at its
// next call: set for a Ctrl-C key, by the signal handlers (SIGINT, SIGTERM,
// SIGHUP) and at the input's end.  For platform/ only (the program uses
// console::SetBreakHandling); statics, as handlers set them, and every
// function async-signal-safe.

namespace ctrl_break {

/// Break handling on or off (off while a child program owns the keyboard);
/// a Ctrl-Break that arrived meanwhile is dropped either way.
void SetBreakHandling(bool enabled);
bool BreakHandlingEnabled();

/// A Ctrl-Break: kept while break handling is on, dropped otherwise.
void SignalBreak();
/// SIGINT, SIGTERM or SIGHUP from outside the keyboard (kill, a timeout, a
/// terminal not in raw mode): acts as Ctrl-Break, but is not dropped while
/// a child program runs; it waits until break handling is back on (a
/// request to end the program is never lost).  More of them before the
/// program acts are the same one request.
void SignalEndRequest();
/// The input ended while a key was awaited: never dropped, or a program
/// waiting for a key would wait for ever.
void SignalInputEnded();

/// True while a Ctrl-Break waits for the next console call to act on it.
bool BreakPending();
/// True while a signalled Ctrl-Break or end request has not been acted on
/// yet, also while a child runs.
bool BreakSignalWaiting();

/// The console has acted on the break: every request is forgotten.
void ClearBreak();
/// For the start of a run: no request waits, break handling is on.
void ResetBreak();

}  // namespace ctrl_break
