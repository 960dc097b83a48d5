#pragma once
// ERROR.LOG, where the batch notes each failure and goes on (the ends of
// the program are in fatal.h).

#include <string_view>

#include "platform/core/dos.h"
#include "platform/fs/files.h"

namespace report {

/// The log's name in the batch's directory.
inline constexpr std::string_view kErrorLogFile = "ERROR.LOG";
/// The program's own name for the copy that takes another user's log out
/// of their hands (no 8.3 name: the search never shows it).
inline constexpr std::string_view kErrorLogCopy = "notepull-log";

/// Opens ERROR.LOG of the current directory to append to, a missing one
/// made the directory owner's, another user's first taken out of their
/// hands (file_ops::TakeOver).  False, nothing opened, for no file the
/// program writes (not a file, a link not followed, a second name, another
/// user's read-only log); any other failure is a run-time error.
[[nodiscard]] bool OpenErrorLog(files::TextFile& log);

/// Writes `line` as one line of ERROR.LOG; where OpenErrorLog finds no log
/// to write, the same line goes to standard error and the program goes on.
void WriteErrorLogLine(std::string_view line);

}  // namespace report
