#include "driver/command_line.h"

#include "platform/core/dos_text.h"

namespace driver {

namespace {

bool IsSwitch(std::string_view arg, std::string_view name) {
  if (arg.size() != name.size()) return false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (dos_text::UpCaseAscii(arg[i]) != name[i]) return false;
  }
  return true;
}

}  // namespace

bool IsHelpRequest(std::string_view arg) {
  return arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help";
}

std::optional<CommandLine> ParseCommandLine(
    const std::vector<std::string>& args) {
  CommandLine line;
  std::size_t specs = 0;
  for (const std::string& arg : args) {
    if (IsSwitch(arg, "/NEW")) {
      line.new_only = true;
    } else if (IsSwitch(arg, "/S")) {
      line.subdirectories = true;
    } else {
      line.file_spec = arg;
      ++specs;
    }
  }
  if (specs != 1 || IsHelpRequest(line.file_spec)) return std::nullopt;
  return line;
}

}  // namespace driver
