#pragma once
// A configured copy of the built notepull, as the end-to-end tests run it:
// the executable copied, then the three settings written into it by
// notepull-config.  For the test binaries that define NOTEPULL_BINARY and
// NOTEPULL_CONFIG_TOOL.

#include <filesystem>
#include <string>

#include "tests/test_util.h"

namespace testing_util {

/// Writes the ARJ path, the PKUNZIP path and the no-description text into
/// the notepull at `exe`; true when notepull-config did.
inline bool Configure(const std::string& exe, const std::string& arj,
                      const std::string& pkunzip, const std::string& no_desc) {
  return Sh(".", Quoted(NOTEPULL_CONFIG_TOOL) + " " + Quoted(exe) + " " +
                     Quoted(arj) + " " + Quoted(pkunzip) + " " +
                     Quoted(no_desc));
}

/// Copies the built notepull to `exe` and configures it.
inline bool ConfiguredCopy(const std::string& exe, const std::string& arj,
                           const std::string& pkunzip,
                           const std::string& no_desc) {
  std::filesystem::copy_file(NOTEPULL_BINARY, exe);
  return Configure(exe, arj, pkunzip, no_desc);
}

}  // namespace testing_util
