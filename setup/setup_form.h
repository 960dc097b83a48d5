#pragma once
// The full-screen form that edits the three settings and writes them into
// the executable.

#include <cstdint>
#include <string_view>

#include "config/settings.h"

namespace setup {

/// Runs the form to its end over `settings` (it starts from them and leaves
/// what was edited in them); `result_flag` is 0 when the settings were
/// written, 1 otherwise.
void SetupForm(config::Settings& settings, std::uint8_t& result_flag);

/// WriteConfiguration of `settings` against ExpectedExeSize; a refusal is
/// shown on the screen and waits for a key.  True when the slots were
/// written.
bool SaveConfiguration(std::string_view exe_path,
                       const config::Settings& settings);

}  // namespace setup
