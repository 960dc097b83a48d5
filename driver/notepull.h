#pragma once
// The program: start-up, the usage text, the setup branch and the batch over
// the files that match the one name pattern on the command line.

#include "config/settings.h"

namespace driver {

/// The whole program, from start-up to its end (which unwinds through the
/// run-time support), with `settings` (the executable's own, unless a test
/// gives others); runs inside runtime::RunAsProgram.
void NotepullMain(const config::Settings& settings);

/// The work screen of a batch before its first file: the backdrop, the
/// window of the archivers, the banner box and the two bars.
void PaintWorkScreen();

}  // namespace driver
