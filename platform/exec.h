#pragma once
// Program execution: load and execute a program file with a command tail,
// wait for it and report its exit status, as DOS function 4Bh does.
//
// The child runs on a pseudo-terminal of its own, sized to the window the
// caller draws it in.  Everything the child's terminal puts out (its
// standard output, standard error and whatever it writes to /dev/tty) is
// handed to the caller byte by byte, in order.  The terminal has the usual
// settings of a new terminal, so a line feed the child writes comes out as
// CR LF, as a DOS C program's text output reached the console.
//
// Keyboard input: when the program shows its screen on the terminal that is
// its standard input, the user's keys go to the child's terminal unchanged,
// Ctrl-C included (the child's terminal then stops it with SIGINT), and the
// child's terminal is its controlling terminal, so a password prompt on
// /dev/tty shows in the window.  Otherwise (cron, pipes, tests, or the
// user's terminal gone) the child has no controlling terminal and reads end
// of input from standard input at once, so a prompt for a password or a
// confirmation fails instead of waiting for someone who is not there.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"

namespace dos {

/// The high byte of the exit status word: how the child ended.
inline constexpr std::uint16_t kEndedNormally = 0x0000;
inline constexpr std::uint16_t kEndedByCtrlC = 0x0100;          // SIGINT
inline constexpr std::uint16_t kEndedByCriticalError = 0x0200;  // any other
                                                                // signal

/// The longest program path and command tail the service takes; longer
/// texts are cut.
inline constexpr std::size_t kMaxProgramPath = 79;
inline constexpr std::size_t kMaxCommandTail = 126;

struct ExecRequest {
  /// A DOS path, resolved like any other (no search along PATH).
  std::string_view program;
  /// Split at blanks into the child's arguments; no shell is involved.
  std::string_view command_tail;
  /// The size of the child's terminal.
  std::uint16_t columns = 80;
  std::uint16_t rows = 25;
  /// Receives every byte the child's terminal puts out.
  std::function<void(std::uint8_t)> output;
};

struct ExecResult {
  /// 0 when the child ran; otherwise the DOS error of the failed start:
  /// 2 no such file, 3 no such directory, 5 not executable (no execute
  /// permission, a directory), 11 not a program format the system runs,
  /// 8 no memory or processes left.
  Error start_error = kOk;
  /// The low byte is the child's exit code, the high byte how it ended:
  /// kEndedNormally, kEndedByCtrlC (SIGINT), kEndedByCriticalError (any
  /// other signal); after a signal the low byte is 0.
  std::uint16_t exit_status = 0;
};

/// Runs the program in the current directory with the program's
/// environment and returns when it has ended and its terminal has
/// delivered all its output.  While it runs the screen is presented on the
/// terminal as the output changes it.
ExecResult Exec(const ExecRequest& request);

/// Where the child's keyboard input comes from.
enum class ChildInput : std::uint8_t {
  /// The user's terminal when standard input is one (and has not ended),
  /// otherwise none.
  kAuto,
  /// None, whatever standard input is.
  kNone,
};
/// The choice for the children to come; kAuto until changed.  Tests that
/// must not read the developer's terminal choose kNone.
void SetChildInput(ChildInput input);

/// The command tail as the child's arguments: split at blanks, empty parts
/// dropped.
std::vector<std::string> SplitCommandTail(std::string_view tail);

}  // namespace dos
