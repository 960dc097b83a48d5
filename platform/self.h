#pragma once
// The running program as a file.

#include <string_view>

namespace dos {

/// True when `name` is a writable regular file that the host refuses to
/// open for writing only because a program is running from it (Linux:
/// "text file busy").
bool IsBusyExecutable(std::string_view name);

}  // namespace dos
