#include "platform/core/runtime.h"

#include <exception>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/session_state.h"

namespace runtime {
namespace {

struct Registered {
  ExitHandlerId id;
  ExitHandler handler;
};

// The run's way out, kept in the session.
struct Program : session_state::Part {
  TerminationStatus status;
  std::vector<Registered> exit_handlers;  // in the order registered
  ExitHandlerId next_exit_id = 1;
};

Program& State() {
  return session_state::Current().Get<Program>(session_state::Slot::kRuntime);
}

// Module numbers of the abort report: the position of the source file in
// the table the build writes (cmake/module_table.cmake), counted from 1.
// Unknown files get FFFFh.
constexpr std::string_view kModules[] = {
#include "module_table.inc"
};

// What nothing planned for ends the program as a run-time error, by the
// usual way out: the stack unwinds and every exit handler runs.  Memory
// run out is a DOS program's heap overflow; any other library exception
// has no DOS number of its own.
constexpr ErrorNumber kHeapOverflow = 203;
constexpr ErrorNumber kUnplannedException = 217;

void EndUnplanned(ErrorNumber code) {
  State().status.exit_code = code;
  State().status.error_addr = ErrorLocation{0xFFFF, 0};
}

// Runs `step`; its end of the program, planned or not, is caught here.
template <typename Step>
void RunCatchingTheEnd(const Step& step) {
  try {
    step();
  } catch (const ProgramEnd&) {
  } catch (const std::bad_alloc&) {
    EndUnplanned(kHeapOverflow);
  } catch (const std::exception&) {
    EndUnplanned(kUnplannedException);
  }
}

}  // namespace

TerminationStatus& Status() { return State().status; }

ExitHandlerId AtExit(ExitHandler handler) {
  Program& p = State();
  const ExitHandlerId id = p.next_exit_id++;
  p.exit_handlers.push_back({id, std::move(handler)});
  return id;
}

void RemoveAtExit(ExitHandlerId id) {
  std::erase_if(State().exit_handlers,
                [id](const Registered& r) { return r.id == id; });
}

void Halt(std::uint16_t code) {
  Status().exit_code = code;
  Status().error_addr.reset();
  throw ProgramEnd{};
}

void RunError(ErrorNumber code, SourcePlace where) {
  Status().exit_code = code;
  Status().error_addr = LocationOf(where);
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
  State().status = {};
  State().exit_handlers.clear();
  RunCatchingTheEnd([&body] {
    body();
    Status().exit_code = 0;
    Status().error_addr.reset();
  });
  // Each handler runs once, the last registered first; one that ends the
  // program again, or fails, leaves its status to the rest.
  std::vector<Registered>& handlers = State().exit_handlers;
  while (!handlers.empty()) {
    ExitHandler handler = std::move(handlers.back().handler);
    handlers.pop_back();
    RunCatchingTheEnd(handler);
  }
  return Status().exit_code & 0xFF;
}

}  // namespace runtime
