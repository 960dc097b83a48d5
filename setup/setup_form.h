#pragma once
// The full-screen form that edits the three settings and writes them into
// the executable.

#include <cstdint>

/// Runs the form to its end; `result_flag` is 0 when the settings were
/// written, 1 otherwise.
void SetupForm(std::uint8_t& result_flag);
