#include "platform/core/runtime.h"

#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace runtime {
namespace {

TerminationStatus g_status;
struct Registered {
  ExitHandlerId id;
  ExitHandler handler;
};
std::vector<Registered> g_exit_handlers;  // in the order registered
ExitHandlerId g_next_exit_id = 1;

// Module numbers of the abort report: the position of the source file in
// the table the build writes (cmake/module_table.cmake), counted from 1.
// Unknown files get FFFFh.
constexpr std::string_view kModules[] = {
#include "module_table.inc"
};

}  // namespace

TerminationStatus& Status() { return g_status; }

ExitHandlerId AtExit(ExitHandler handler) {
  const ExitHandlerId id = g_next_exit_id++;
  g_exit_handlers.push_back({id, std::move(handler)});
  return id;
}

void RemoveAtExit(ExitHandlerId id) {
  std::erase_if(g_exit_handlers,
                [id](const Registered& r) { return r.id == id; });
}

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
  g_exit_handlers.clear();
  try {
    body();
    g_status.exit_code = 0;
    g_status.error_addr.reset();
  } catch (const ProgramEnd&) {
  }
  // Each handler runs once, the last registered first; one that ends the
  // program again leaves its status to the rest.
  while (!g_exit_handlers.empty()) {
    ExitHandler handler = std::move(g_exit_handlers.back().handler);
    g_exit_handlers.pop_back();
    try {
      handler();
    } catch (const ProgramEnd&) {
    }
  }
  return g_status.exit_code & 0xFF;
}

}  // namespace runtime
