#include "report/fatal.h"

#include <string>

#include "platform/core/runtime.h"
#include "platform/core/short_string.h"
#include "platform/tty/console.h"
#include "report/error_log.h"
#include "report/error_text.h"

namespace report {

void FatalError(dos::Error code, std::string_view message) {
  FatalErrorLine(code, DosErrorText(code) + " " + std::string(message));
}

void FatalErrorLine(dos::Error code, std::string_view text) {
  const std::string line = Truncated(std::string(text));
  // The screen gets the line first: when ERROR.LOG cannot take it, the user
  // still reads the error itself before the report of the log's failure.
  console::WriteLn(line);
  WriteErrorLogLine(line);
  runtime::Halt(code);
}

void FatalErrorNotLogged(dos::Error code, std::string_view message) {
  console::WriteLn(DosErrorText(code) + " " + std::string(message));
  runtime::Halt(code);
}

void FatalErrorOnScreen(dos::Error code,
                        std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) console::WriteLn(line);
  runtime::Halt(code);
}

void FatalRunError(dos::Error code, std::string_view explanation,
                   runtime::SourcePlace where) {
  if (!explanation.empty()) runtime::Status().explanation = explanation;
  runtime::RunError(code, where);
}

}  // namespace report
