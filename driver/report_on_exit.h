#pragma once
// ReportOnExit, the termination handler: the abort report after a run-time
// error, otherwise "Program ended.".

/// Installs ReportOnExit ahead of the termination handler that was there.
void InstallReportOnExit();
void ReportOnExit();
