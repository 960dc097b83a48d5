#pragma once
// The program: start-up, the usage text, the setup branch and the batch over
// the files that match the one name pattern on the command line.

/// The whole program, from start-up to its end (which unwinds through the
/// run-time support); runs inside runtime::RunAsProgram.
void NotepullMain();

/// The work screen of a batch before its first file: the backdrop, the
/// window of the archivers, the banner box and the two bars.
void PaintWorkScreen();
