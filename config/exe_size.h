#pragma once
// The executable's own size, as the build stamps it into the file.  The
// linker cannot know the size of the file it writes, so the value lives in
// writable data behind a marker found nowhere else in the file; after
// linking, notepull-stamp writes the file's size behind it, in place.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/core/short_string.h"

namespace config {

struct ExeSizeStamp {
  ShortString<10> marker;
  std::uint8_t filler;
  std::uint32_t size;  // little-endian in the file, as in memory
};
static_assert(sizeof(ExeSizeStamp) == 16);
static_assert(offsetof(ExeSizeStamp, size) == 12);

/// The record as loaded; `size` is 0 in a file that was never stamped.
extern ExeSizeStamp g_exe_size_stamp;

/// The size in bytes of the executable file this program was built as.
std::uint32_t ExpectedExeSize();

/// Tests that save into copies of the built program run inside a test
/// binary, whose own size means nothing there: they expect the program's
/// size instead.  Unset: the stamped value again.
void SetExpectedExeSizeForTests(std::optional<std::uint32_t> size);

}  // namespace config
