#pragma once
// For platform/proc alone: the supervision of a started child, its output
// and the user's keys copied until it has ended.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/proc/child_fds.h"

namespace child_run {

/// How a supervised run ended.
struct Supervised {
  int wait_status = 0;
  /// The user typed Ctrl-C meanwhile.
  bool break_typed = false;
  /// Standard input ended or failed: no later child gets the user's keys.
  bool input_gone = false;
};

/// Copies the child's output to `output` (its LF as CR LF with `crlf`) and,
/// `with_input`, the user's keys to it, until it has ended and its output
/// has closed (or kept coming a while after its end).  A break signalled
/// meanwhile ends it: SIGTERM to its process group, SIGKILL a second later.
Supervised Supervise(pid_t pid, child_fds::RunFds& fds, bool with_input,
                     bool crlf,
                     const std::function<void(std::string_view)>& output);

/// The DOS exit status word of a wait status (exec.h ExecResult).
std::uint16_t StatusWordOf(int wait_status);

}  // namespace child_run
