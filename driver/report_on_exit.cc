#include "driver/report_on_exit.h"

#include <string>

#include "platform/core/runtime.h"
#include "platform/tty/bios.h"
#include "platform/tty/console.h"
#include "report/error_text.h"

namespace driver {

void InstallReportOnExit() { (void)runtime::AtExit(ReportOnExit); }

void ReportOnExit() {
  // The program is ending already: a Ctrl-Break now must not cut the
  // report short.
  console::SetBreakHandling(false);
  runtime::TerminationStatus& status = runtime::Status();
  if (status.exit_code != 0 && status.error_addr) {
    bios::SetVideoMode(3);
    if (!status.explanation.empty()) console::WriteLn(status.explanation);
    console::TextAttr() = 15;
    std::string number = std::to_string(status.exit_code);
    if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
    console::WriteLn("Error: " + report::DosErrorText(status.exit_code) +
                     " (Error Number " + number + " at " +
                     report::HexText(status.error_addr->segment, 4) + ":" +
                     report::HexText(status.error_addr->offset, 4) + ")");
    console::WriteLn("Program Aborted!");
    console::TextAttr() = 7;
    status.error_addr.reset();
  } else {
    console::TextAttr() = 15;
    console::WriteLn("Program ended.");
    console::TextAttr() = 7;
  }
}

}  // namespace driver
