#pragma once
// ERROR.LOG and FatalError, the one way a layer ends the program on a
// failure it has a message for: the line goes to the screen and to
// ERROR.LOG, and the program ends with the code.

#include <cstdint>
#include <string_view>

#include "platform/fs/files.h"

/// The log's name in the batch's directory.
inline constexpr std::string_view kErrorLogFile = "ERROR.LOG";

/// Opens ERROR.LOG in the current directory for appending, creating it when
/// it cannot be opened; a failure to create is a run-time error.
void OpenErrorLog(files::TextFile& log);

[[noreturn]] void FatalError(std::uint8_t code, std::string_view message);
