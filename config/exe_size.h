#pragma once
// The executable's own size, as the build stamps it into the file.
//
// The linker cannot know the size of the file it is writing, so the value
// lives in a small record in writable data: a marker that occurs nowhere
// else in the file, then the size.  After linking, notepull-stamp finds the
// marker in the executable and writes the file's size behind it, in place;
// the file keeps its size.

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
