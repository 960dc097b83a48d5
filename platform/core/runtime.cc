#include "platform/core/runtime.h"

#include <iterator>
#include <string_view>

namespace runtime {
namespace {

TerminationStatus g_status;
ExitHandler g_exit_proc;

// Module numbers of the abort report: the position of the source file in
// the table the build writes (cmake/module_table.cmake), counted from 1.
// Unknown files get FFFFh.
constexpr std::string_view kModules[] = {
#include "module_table.inc"
};

}  // namespace

TerminationStatus& Status() { return g_status; }
ExitHandler& ExitProc() { return g_exit_proc; }

void Halt(std::uint16_t code) {
  g_status.exit_code = code;
  g_status.error_addr.reset();
  throw ProgramEnd{};
}

void RunError(ErrorNumber code, SourcePlace where) {
  g_status.exit_code = code;
  g_status.error_addr = LocationOf(where);
  throw ProgramEnd{};
}

ErrorLocation LocationOf(const SourcePlace& where) {
  std::string_view file = where.file_name();
  std::uint16_t module = 0xFFFF;
  for (std::size_t i = 0; i < std::size(kModules); ++i) {
    std::string_view m = kModules[i];
    if (file.size() >= m.size() && file.substr(file.size() - m.size()) == m) {
      module = static_cast<std::uint16_t>(i + 1);
      break;
    }
  }
  return {module, static_cast<std::uint16_t>(where.line)};
}

int RunAsProgram(const std::function<void()>& body) {
  g_status = {};
  g_exit_proc = nullptr;
  try {
    body();
    g_status.exit_code = 0;
    g_status.error_addr.reset();
  } catch (const ProgramEnd&) {
  }
  // Each handler runs once; it may put the earlier one back into ExitProc.
  while (g_exit_proc) {
    ExitHandler handler = std::move(g_exit_proc);
    g_exit_proc = nullptr;
    try {
      handler();
    } catch (const ProgramEnd&) {
    }
  }
  return g_status.exit_code & 0xFF;
}

}  // namespace runtime
