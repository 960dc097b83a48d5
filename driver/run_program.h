#pragma once
// Runs the whole program, in this process or as the real binary's entry.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/session.h"

namespace driver {

struct ProgramRun {
  std::vector<std::string> args;
  /// The working directory to start in; unset: the current one.  The
  /// process's working directory is put back afterwards.
  std::optional<std::string> working_dir;
  /// Keys for the run; unset: standard input.
  std::optional<std::vector<key_codes::Key>> keys;
  bool use_terminal = false;
  std::optional<std::string> program_path;
  /// Further drives: letter and the host directory that is its root.
  std::vector<std::pair<char, std::string>> drives;
  /// The settings to run with; unset: the executable's own.
  std::optional<config::Settings> settings;
  /// For pictures of the screens (session::SessionOptions).
  std::function<void()> on_mode_set;
  std::function<void()> on_keys_used_up;
  /// For pictures of the screens: SetProgressObserver for this run.
  std::function<void(std::size_t file, std::size_t total)> on_progress;
};

struct ProgramResult {
  int exit_code = 0;
  /// Every line the console layer wrote.
  std::vector<std::string> console_lines;
};

/// Runs the program once; the screen buffers stay as it left them
/// (bios::VideoMemory) until the next run.
ProgramResult RunProgram(const ProgramRun& run);

}  // namespace driver
