// The start and end of a run.

#include "platform/session.h"

#include "platform/bios.h"
#include "platform/console_internal.h"
#include "platform/dirs.h"
#include "platform/dirs_internal.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace platform {
namespace {

std::vector<std::string> g_args;

}  // namespace

void StartSession(const SessionOptions& options) {
  EndTerminal();  // a run that was never ended gives the terminal back first
  g_args = options.args;
  bios::ResetVideo();
  crt::ResetConsole();
  ResetKeyboard(options.keys);
  StartTerminal(options.use_terminal);
  dos::ResetDrives();
  dos::SetProgramPathOverride(options.program_path);
}

void EndSession() { EndTerminal(); }

int ParamCount() { return static_cast<int>(g_args.size()); }

std::string ParamStr(int index) {
  if (index == 0) return dos::ProgramPath();
  if (index < 0 || index > ParamCount()) return "";
  return g_args[static_cast<std::size_t>(index - 1)];
}

}  // namespace platform
