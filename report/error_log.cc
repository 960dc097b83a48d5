#include "report/error_log.h"

#include <string>

#include "platform/core/runtime.h"
#include "platform/core/short_string.h"
#include "platform/tty/console.h"
#include "report/error_text.h"

void OpenErrorLog(files::TextFile& log) {
  // A link is followed only within the directory and to a file of the
  // link's owner: a log linked elsewhere is refused (5), never appended to
  // nor cut.  A new log belongs to the directory's owner.
  const files::OpenOptions links{.links = files::Links::kSameDirectory,
                                 .give_to_directory_owner = true};
  dos::Error err = log.Append(kErrorLogFile, links);
  // Only a missing log is created; creating over one that could not be
  // opened for another reason would empty it.
  if (err == dos::kFileNotFound) err = log.Rewrite(kErrorLogFile, links);
  runtime::Check(err);
}

void FatalError(dos::Error code, std::string_view message) {
  std::string line = Truncated(DosErrorText(code) + " " + std::string(message));
  // The screen gets the line first: when ERROR.LOG cannot take it, the user
  // still reads the error itself before the report of the log's failure.
  console::WriteLn(line);
  files::TextFile log;
  OpenErrorLog(log);
  runtime::Check(log.WriteLn(line));
  runtime::Check(log.Close());
  runtime::Halt(code);
}
