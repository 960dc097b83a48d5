#pragma once
// Platform-internal controls of the console layer.

namespace console {

/// Resets the attribute, the pending extended key, the transcript and any
/// pending Ctrl-Break, for the start of a run.
void ResetConsole();

/// True while a Ctrl-Break waits for the next console call to act on it.
/// Async-signal-safe.
bool BreakPending();

/// SIGTERM or SIGHUP: acts as Ctrl-Break, but is not dropped while a child
/// program runs; it waits until break handling is back on (a request to
/// end the program is never lost).  Async-signal-safe.
void SignalHangup();

/// True while a signalled Ctrl-Break or end request has not been acted on
/// yet, also while a child runs.  Async-signal-safe.
bool BreakSignalWaiting();

}  // namespace console
