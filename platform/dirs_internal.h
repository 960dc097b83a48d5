#pragma once
// Platform-internal controls of the drive and path state, for the start of
// a run (and for tests).

#include <optional>
#include <string>

namespace dos {

/// Forgets every mapped drive and makes C: current, its current directory
/// the process's working directory.
void ResetDrives();

/// The path ProgramPath reports (already in DOS form); unset: the running
/// executable.
void SetProgramPathOverride(std::optional<std::string> path);

}  // namespace dos
