#pragma once
// ERROR.LOG, where the batch notes each failure and goes on (the ends of
// the program are in fatal.h).

#include <string_view>

#include "platform/core/dos.h"
#include "platform/fs/files.h"

/// The log's name in the batch's directory.
inline constexpr std::string_view kErrorLogFile = "ERROR.LOG";
/// The program's own name for the copy that takes another user's log out
/// of their hands (no 8.3 name: the search never shows it).
inline constexpr std::string_view kErrorLogCopy = "notepull-log";

/// Opens ERROR.LOG in the current directory for appending, creating it when
/// it is missing (a new log belongs to the directory's owner); a log of
/// another user's that must not be written in place (file_ops::TakeOver)
/// is first put out of that user's hands.  False, with nothing opened, when
/// ERROR.LOG is no file the program writes: a directory, FIFO, device or
/// socket, a link it does not follow, a file with a second name, another
/// user's read-only log, or one that cannot be taken over.  Any other
/// failure (a read-only log of the directory's owner) is a run-time error.
[[nodiscard]] bool OpenErrorLog(files::TextFile& log);

/// Writes `line` as one line of ERROR.LOG; where OpenErrorLog finds no log
/// to write, the same line goes to standard error and the program goes on.
void WriteErrorLogLine(std::string_view line);
