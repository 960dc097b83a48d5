#include "config/exe_size.h"

namespace config {

// The marker is given as single characters so that its text is stored only
// here, in the record itself.
ExeSizeStamp g_exe_size_stamp = {
    {10, {'N', 'P', 'E', 'X', 'E', 'S', 'I', 'Z', 'E', '='}}, 0, 0};

namespace {

std::optional<std::uint32_t> g_expected_size_override;

}  // namespace

std::uint32_t ExpectedExeSize() {
  if (g_expected_size_override) return *g_expected_size_override;
  // Written into the file after linking: never let the compiler assume the
  // value it saw at build time.
  return *static_cast<volatile const std::uint32_t*>(&g_exe_size_stamp.size);
}

void SetExpectedExeSizeForTests(std::optional<std::uint32_t> size) {
  g_expected_size_override = size;
}

}  // namespace config
