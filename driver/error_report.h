#pragma once
// The program's error vocabulary and the two ways a failure reaches the
// user: FatalError (ERROR.LOG line, the same line on the screen, exit with
// the code) and ReportOnExit (the termination handler: the abort report
// after a run-time error, otherwise "Program ended.").

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

std::string DosErrorText(std::uint16_t code);
std::string HexText(std::uint32_t value, std::uint16_t width);

/// Opens ERROR.LOG in the current directory for appending, creating it when
/// it cannot be opened; a failure to create is a run-time error.
void OpenErrorLog(dos::TextFile& log);

[[noreturn]] void FatalError(std::uint8_t code, std::string_view message);

/// Installs ReportOnExit ahead of the termination handler that was there.
void InstallReportOnExit();
void ReportOnExit();
