#pragma once
// A private working directory for a fuzz target, made once per process.

namespace fuzz {

/// Makes a fresh temporary directory the working directory (once) and
/// starts a platform session without a terminal.
void EnterFuzzDirectory();

}  // namespace fuzz
