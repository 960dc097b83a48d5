#pragma once
// Platform-internal controls of the console layer.

namespace crt {

/// Resets the attribute, the pending extended key, the transcript and any
/// pending Ctrl-Break, for the start of a run.
void ResetConsole();

/// True while a Ctrl-Break waits to be acted on.  Async-signal-safe.
bool BreakPending();

/// SIGTERM or SIGHUP: acts as Ctrl-Break, but is not dropped while a child
/// program runs (a request to end the program is never lost).
/// Async-signal-safe.
void SignalHangup();

}  // namespace crt
