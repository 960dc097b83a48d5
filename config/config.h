#pragma once
// The configuration block: the program's three settings, kept inside its
// own executable file behind tags.  The block below is the file format:
// the same 170 bytes stand in the executable, and the setup form and
// notepull-config write the three slots back into it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/exe_size.h"
#include "config/settings.h"
#include "platform/core/dos.h"
#include "platform/core/short_string.h"
#include "platform/fs/files.h"

namespace config {

struct ConfigBlock {
  ShortString<6> tag_a;
  std::uint8_t filler_a1;
  ShortString<50> arj_path;
  std::uint8_t filler_a2;
  ShortString<6> tag_b;
  std::uint8_t filler_b1;
  ShortString<50> pkunzip_path;
  std::uint8_t filler_b2;
  ShortString<6> tag_c;
  std::uint8_t filler_c1;
  ShortString<40> no_desc_text;
  std::uint8_t filler_c2;
};

static_assert(sizeof(ConfigBlock) == 170);
static_assert(offsetof(ConfigBlock, tag_a) == 0);
static_assert(offsetof(ConfigBlock, arj_path) == 8);
static_assert(offsetof(ConfigBlock, tag_b) == 60);
static_assert(offsetof(ConfigBlock, pkunzip_path) == 68);
static_assert(offsetof(ConfigBlock, tag_c) == 120);
static_assert(offsetof(ConfigBlock, no_desc_text) == 128);
static_assert(offsetof(ConfigBlock, filler_c2) == 169);

/// The block as loaded from the executable; nothing changes it while the
/// program runs.
const ConfigBlock& LoadedConfig();

/// The settings of `block`, and those of the loaded block: what a batch
/// works with unless it is handed others.
Settings SettingsOf(const ConfigBlock& block);
Settings LoadedSettings();

/// Searches `file` from its start for `tag`.  Found: the file stands at the
/// slot behind the tag (one byte past the tag's end, beyond the filler) and
/// the result is true.  Not found: the file stands at offset 0.  The file
/// is read in blocks of 2048 bytes; a tag across a block boundary is found.
/// A failing read or seek is a run-time error.
bool SeekTag(files::ByteFile& file, std::string_view tag);

enum class ConfigWrite : std::uint8_t { kWritten, kRefused };

/// Writes the slots of `settings` into the executable `exe_path` (a DOS
/// path) if its three tags are in it and its size is `expected_size`; else
/// kRefused, the file untouched.  Never in place: a copy with its mode is
/// renamed over it (a crash leaves the old or the new file; a running
/// program can be set up).  A failing file operation is a run-time error.
ConfigWrite WriteConfiguration(std::string_view exe_path,
                               const Settings& settings,
                               std::uint32_t expected_size);

/// The line said above the abort report when `exe_path` (a DOS path)
/// cannot be saved into with `error`: the file, the error, and the way out
/// for this user (the mode of the file or of its directory to change for
/// its owner, a copy of their own for anyone else).
std::string SaveRefusal(std::string_view exe_path, dos::Error error);

/// The block an executable file holds, read without changing the file: for
/// carrying one notepull's settings into another.
struct StoredConfig {
  enum class Status : std::uint8_t {
    kRead,         // `block` is the file's block, laid out as this one
    kNoBlock,      // a tag is missing: not a notepull
    kOtherLayout,  // the tags are there, but not as this block lays them
                   // out, or the file is not as it was built (its size
                   // differs from its stamp): another version's block or
                   // a changed file
  };
  Status status = Status::kNoBlock;
  ConfigBlock block{};
};

/// Reads the block of the executable `exe_path` (a DOS path): each tag once
/// in the file, at this block's offsets from the first, the fillers 0, no
/// slot longer than its capacity, and the file's size its stamp.  A file
/// that cannot be opened or read is a run-time error.
StoredConfig ReadStoredConfig(std::string_view exe_path);

/// True when either archiver slot still holds the build's "NOTFILLED":
/// the settings were never saved (the form and notepull-config replace
/// both).
bool NeverConfigured(const ConfigBlock& block);

/// The size stamped into the executable `exe_path` (a DOS path); unset when
/// it cannot be read or its stamp marker is not there exactly once.
std::optional<std::uint32_t> StampedExeSize(std::string_view exe_path);

}  // namespace config
