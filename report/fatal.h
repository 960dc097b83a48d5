#pragma once
// The ends of the program on a failure: above platform/, every end but the
// batch's own goes through here.  Each ends with the DOS error `code` (its
// low byte the exit code) after the exit handlers have run.

#include <initializer_list>
#include <string_view>

#include "platform/core/dos.h"
#include "platform/core/runtime.h"

namespace report {

/// The error's text and `message` on the screen and in ERROR.LOG.
[[noreturn]] void FatalError(dos::Error code, std::string_view message);
/// As FatalError, with `line` as it stands in place of the error's text
/// and a message.
[[noreturn]] void FatalErrorLine(dos::Error code, std::string_view line);

/// FatalError with the line on the screen only: for a failure before the
/// batch has a directory to work in, where no ERROR.LOG belongs.
[[noreturn]] void FatalErrorNotLogged(dos::Error code,
                                      std::string_view message);
/// `lines` on the screen as they stand, nothing logged.
[[noreturn]] void FatalErrorOnScreen(
    dos::Error code, std::initializer_list<std::string_view> lines);

/// The run-time error at `where`: the abort report names the place, with
/// `explanation` (which file, the way out) above it when there is one.
[[noreturn]] void FatalRunError(
    dos::Error code, std::string_view explanation = {},
    runtime::SourcePlace where = runtime::SourcePlace::current());

}  // namespace report
