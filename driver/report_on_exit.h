#pragma once

namespace driver {

// ReportOnExit, the last exit handler: the abort report after a run-time
// error, otherwise "Program ended.".

/// Registers ReportOnExit to run at the end, after every exit handler
/// registered later.
void InstallReportOnExit();
void ReportOnExit();

}  // namespace driver
