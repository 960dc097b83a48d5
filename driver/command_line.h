#pragma once
// The batch's command line: one file specification and the switches /NEW
// and /S, in any letter case, before or after it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver {

struct CommandLine {
  std::string file_spec;
  /// /NEW: only the files the catalog has no entry for yet.
  bool new_only = false;
  /// /S: the FileSpec's directory and every directory below it.
  bool subdirectories = false;
};

/// The command line of `args`; nothing when the usage text is due: no
/// FileSpec or more than one, or one that asks for help (/?, -?, -h,
/// --help).  A switch given twice counts once.  Anything else, /SETUP and
/// arguments beginning with '-' too, is the FileSpec.
std::optional<CommandLine> ParseCommandLine(
    const std::vector<std::string>& args);

/// The ways people ask for the usage text: DOS's /? and the Unix spellings.
bool IsHelpRequest(std::string_view arg);

}  // namespace driver
