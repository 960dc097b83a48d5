#include "driver/report_on_exit.h"

#include <string>
#include <utility>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "report/error_text.h"

namespace {

rt::ExitHandler g_saved_exit_proc;

}  // namespace

void InstallReportOnExit() {
  g_saved_exit_proc = std::move(rt::ExitProc());
  rt::ExitProc() = ReportOnExit;
}

void ReportOnExit() {
  // The program is ending already: a Ctrl-Break now must not cut the
  // report short.
  crt::SetBreakHandling(false);
  rt::ExitProc() = std::move(g_saved_exit_proc);
  g_saved_exit_proc = nullptr;
  rt::TerminationStatus& status = rt::Status();
  if (status.exit_code != 0 && status.error_addr) {
    bios::SetVideoMode(3);
    crt::TextAttr() = 15;
    std::string number = std::to_string(status.exit_code);
    if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
    crt::WriteLn("Error: " + DosErrorText(status.exit_code) +
                 " (Error Number " + number + " at " +
                 HexText(status.error_addr->segment, 4) + ":" +
                 HexText(status.error_addr->offset, 4) + ")");
    crt::WriteLn("Program Aborted!");
    crt::TextAttr() = 7;
    status.error_addr.reset();
  } else {
    crt::TextAttr() = 15;
    crt::WriteLn("Program ended.");
    crt::TextAttr() = 7;
  }
}
