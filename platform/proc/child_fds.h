#pragma once
// For platform/proc alone: the descriptors of a child's run, all
// close-on-exec and above the standard three.

#include <cstdint>
#include <string>

#include "platform/core/dos.h"

namespace child_fds {

/// Moves `fd` above 0, 1 and 2 (which may be closed in the program, and a
/// new descriptor would then take their place), close-on-exec.
[[nodiscard]] bool LiftFd(int& fd);

/// The child's standard input when it gets no keys: /dev/null, opened into
/// `null_input` once for all children; -1, with `error` set, when it cannot
/// be.
int NullInput(int& null_input, dos::Error& error);

/// The descriptors of one run, closed at its end.
struct RunFds {
  int reader = -1;  // the terminal's master side, or the pipe's read end
  int writer = -1;  // the terminal's slave side, or the pipe's write end
  std::string terminal_name;  // the slave's name; empty for a pipe
  RunFds() = default;
  RunFds(const RunFds&) = delete;
  RunFds& operator=(const RunFds&) = delete;
  ~RunFds();
};

/// The pipe; only the parent's end reads without blocking (a child that
/// found its output non-blocking could lose what it writes).
dos::Error OpenPipe(RunFds& fds);

}  // namespace child_fds
