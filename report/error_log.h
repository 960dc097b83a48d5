#pragma once
// ERROR.LOG and FatalError, the one way a layer ends the program on a
// failure it has a message for: the line goes to the screen and to
// ERROR.LOG, and the program ends with the code.

#include <cstdint>
#include <string_view>

#include "platform/core/dos.h"
#include "platform/fs/files.h"

/// The log's name in the batch's directory.
inline constexpr std::string_view kErrorLogFile = "ERROR.LOG";

/// Opens ERROR.LOG in the current directory for appending, creating it when
/// it cannot be opened; a failure to create is a run-time error.
void OpenErrorLog(files::TextFile& log);

/// Ends the program with the DOS error `code` (its low byte the exit code),
/// its text and `message` on the screen and in ERROR.LOG.
[[noreturn]] void FatalError(dos::Error code, std::string_view message);
