#pragma once
// The terminal's view of the text screen.  The first ClrScr or
// SetVideoMode on a terminal (TERM set, not "dumb") takes its alternate
// screen and raw input and shows B800h by differences.  Console text is
// printed as lines: at once, or, while the screen is taken, when it is
// given back (EndTerminal at the session's end, or a fatal signal).

#include <cstdint>
#include <string_view>

namespace terminal {

/// Starts a run: finds out whether standard output is a terminal the run
/// may use (one whose TERM is set and not "dumb"), installs the signal
/// handling.
void StartTerminal(bool use_terminal);
/// Ends a run: gives the terminal back and prints the console text written
/// since the last screen clear; removes the signal handling.
void EndTerminal();
/// The first screen-taking operation (ClrScr, SetVideoMode) calls this.
void TakeScreen();
bool ScreenTaken();
/// Brings the terminal up to date with video memory now; `force` redraws
/// every cell, for when something else may have written to the terminal.
void PresentScreen(bool force);
/// Cheap; presents at most every 16 ms.  Platform services call it after
/// they change the screen.
void MaybePresent();
/// Console text as the console layer writes it, in one attribute.
void ConsoleOutput(std::string_view text, std::uint8_t attr);
/// The screen was cleared: console text written before is not printed at
/// the end.
void ScreenCleared();
/// Puts standard input into raw mode when it is a terminal (no echo, no
/// line editing, Ctrl-C as a byte), until the run ends.
void PrepareKeyInput();
/// True once standard input is a terminal in raw mode.
bool KeyInputRaw();

}  // namespace terminal
