#include "platform/runtime.h"

#include <array>
#include <string_view>

namespace runtime {
namespace {

TerminationStatus g_status;
ExitHandler g_exit_proc;

// Module numbers of the abort report: the position of the source file in
// this list, counted from 1 (new files go at the end, so that numbers in old
// reports keep their meaning).  Unknown files get FFFFh.
constexpr std::array<std::string_view, 32> kModules = {
    "driver/notepull.cc",
    "report/error_log.cc",
    "driver/file_spec.cc",
    "driver/run_program.cc",
    "catalog/catalog.cc",
    "catalog/entry_writer.cc",
    "archive/extract.cc",
    "archive/window_exec.cc",
    "setup/config.cc",
    "setup/setup_form.cc",
    "setup/exe_size.cc",
    "screen/screen.cc",
    "screen/field_editor.cc",
    "screen/font.cc",
    "screen/screen_png.cc",
    "platform/runtime.cc",
    "platform/files.cc",
    "platform/attributes.cc",
    "platform/drives.cc",
    "platform/paths.cc",
    "platform/search.cc",
    "platform/dos_error.cc",
    "platform/exec.cc",
    "platform/replace_copy.cc",
    "platform/dir_lock.cc",
    "platform/workdir.cc",
    "platform/bios.cc",
    "platform/console.cc",
    "platform/keyboard.cc",
    "platform/terminal.cc",
    "platform/terminal_writer.cc",
    "platform/session.cc",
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
  for (std::size_t i = 0; i < kModules.size(); ++i) {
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
