#pragma once
// One run of the program on this platform: its arguments, where its keys
// come from, whether it draws on the terminal, and the start and end of the
// run (the terminal taken and always given back).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/tty/key_codes.h"

namespace session {

struct SessionOptions {
  std::vector<std::string> args;  // without the program name
  /// Keys given by a test, read in order; when they are used up, the input
  /// has ended.  Unset: keys come from standard input.
  std::optional<std::vector<key_codes::Key>> keys;
  /// Draw on the terminal when standard output is one.  Off in-process.
  bool use_terminal = true;
  /// The executable's path as DOS reports it; unset: the running one.
  std::optional<std::string> program_path;
  /// For pictures of the screens: bios::SetModeSetObserver and
  /// keyboard::SetKeysUsedUpObserver for this session.
  std::function<void()> on_mode_set;
  std::function<void()> on_keys_used_up;
};

/// Starts a run from a fresh session state (session_state.h): every part
/// as a PC starts, C: the only drive, the working directory its own.
void StartSession(const SessionOptions& options);
/// Ends the run: gives the terminal back as it was and prints the console
/// lines written since the last screen clear.
void EndSession();

int ParamCount();
/// 1-based; "" beyond the count.
std::string ParamStr(int index);

}  // namespace session
