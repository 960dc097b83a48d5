#pragma once
// The run-time support: the exit handlers, ends with an exit code, and
// run-time errors with their place.  Halt and RunError unwind to
// RunAsProgram, which runs the handlers and returns the exit code; no one
// else catches that, so the whole program can also run inside a test.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

using ErrorNumber = std::uint16_t;

/// The place of a call, taken as a default argument so that it names the
/// caller (the compilers' builtins; clang 14 with this library has no
/// std::source_location).
struct SourcePlace {
  const char* file;
  unsigned line;
  static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE()) {
    return {file, line};
  }
  const char* file_name() const { return file; }
};

/// Where a run-time error was raised: a module number and a source line.
struct ErrorLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

using ExitHandler = std::function<void()>;

/// The termination status that handlers read and change.
struct TerminationStatus {
  std::uint16_t exit_code = 0;
  std::optional<ErrorLocation> error_addr;
  /// What a run-time error came from, in the user's words (which file, the
  /// way out), for the report to show above its own lines; empty for most.
  std::string explanation;
};
TerminationStatus& Status();

/// Registers `handler` to run when the program ends, however it ends.  The
/// handlers run once each, the one registered last first: what a layer
/// registers while it works (the batch's lock, the catalog's pending
/// group) runs before what was registered before it (the report).
using ExitHandlerId = std::uint64_t;
ExitHandlerId AtExit(ExitHandler handler);
/// Takes a handler out before the end, wherever it stands (its work is
/// done); nothing when it has run already.
void RemoveAtExit(ExitHandlerId id);

/// Ends the program with `code`; no error location is recorded.
[[noreturn]] void Halt(std::uint16_t code);

/// Ends the program as a run-time error: exit code `code`, location recorded.
[[noreturn]] void RunError(ErrorNumber code,
                           SourcePlace where = SourcePlace::current());

/// For calls whose failure has no planned outcome: a non-zero DOS error
/// number becomes a run-time error at the caller's place.
inline void Check(ErrorNumber code,
                  SourcePlace where = SourcePlace::current()) {
  if (code != 0) RunError(code, where);
}

/// The module number and line that name `where` in the abort report.
ErrorLocation LocationOf(const SourcePlace& where);

/// Runs `body` as the program, then the exit handlers (one that ends the
/// program again sets the status, and the rest still run, as a DOS chain
/// would); returns the exit code's low 8 bits.  A standard exception from
/// either is run-time error 203 (memory run out) or 217, at FFFF:0000.
int RunAsProgram(const std::function<void()>& body);

/// Thrown by Halt and RunError; only RunAsProgram catches it.
struct ProgramEnd {};

}  // namespace runtime
