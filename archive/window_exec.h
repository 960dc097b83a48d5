#pragma once
// A child program run while everything it puts out on its console (a
// pseudo-terminal, or a pipe when nothing is shown: platform/proc/exec.h)
// is drawn, its LF as CR LF, in a window of the text screen through the
// BIOS video services: a cursor of its own, wrapping, scrolling.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/core/dos.h"
#include "platform/core/short_string.h"
#include "platform/proc/exec.h"

namespace archive {

/// The window of the running (or last) child, 0-based screen cells,
/// inclusive.  Every FinishInWindow sets all of it anew.
struct WindowState {
  std::uint8_t CursorCol;
  std::uint8_t CursorRow;
  std::uint8_t Left;
  std::uint8_t Top;
  std::uint8_t Right;
  std::uint8_t Bottom;
  std::uint8_t Attr;
};
WindowState& Window();

/// The DOS error for a window that fails the check.
inline constexpr dos::Error kInvalidWindow = 99;

/// How a child run in the window went.
struct WindowRun {
  /// 0 when the child ran, kInvalidWindow for an invalid window (nothing
  /// was touched).
  dos::Error start_error = dos::kOk;
  /// The child's DOS exit status word, when it ran.
  std::uint16_t exit_status = 0;
  /// The user typed Ctrl-C for it meanwhile.
  bool break_typed = false;
  /// Its file size limit ended it (exec.h, ExecResult).
  bool file_size_exceeded = false;
};

/// A child for the window X1, Y1 to X2, Y2 (1-based, inclusive), made
/// ready and sized to it, drawing nothing (null, with `start_error` set:
/// kInvalidWindow or exec.h's start errors); the caller Spawns it where and
/// when it chooses, ahead of its turn.  `confinement` as in exec.h.
std::unique_ptr<exec::StartedChild> PrepareForWindow(
    ShortString<255> Program, ShortString<255> CommandTail, std::uint8_t X1,
    std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2, dos::Error& start_error,
    const std::optional<exec::Confinement>& confinement = std::nullopt);
/// At the child's turn: the window opened, everything the child put out
/// and puts out drawn in attribute Attr until it ends.
WindowRun FinishInWindow(exec::StartedChild& child, std::uint8_t X1,
                         std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2,
                         std::uint8_t Attr);

/// Checks the window (false: invalid, nothing touched), sets the window
/// state and brings the window cursor to the screen cursor, clamped into
/// the window.  The first steps of FinishInWindow.
bool OpenWindow(std::uint8_t X1, std::uint8_t Y1, std::uint8_t X2,
                std::uint8_t Y2, std::uint8_t Attr);

/// One byte of the child's output: BEL, BS, TAB, LF and CR act, every
/// other byte is drawn.
void PutWindowChar(std::uint8_t c);

}  // namespace archive
