#include "config/config.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/runtime.h"
#include "platform/fs/paths.h"
#include "platform/fs/replace_copy.h"
#include "report/error_text.h"
#include "report/fatal.h"

namespace config {

namespace {

/// A slot as built: `text` followed by blanks up to the capacity, the
/// length byte saying the whole capacity.
template <std::size_t N>
consteval ShortString<N> PaddedSlot(std::string_view text) {
  ShortString<N> slot{};
  slot.len = static_cast<std::uint8_t>(N);
  for (std::size_t i = 0; i < N; ++i) {
    slot.chars[i] = i < text.size() ? text[i] : ' ';
  }
  return slot;
}

}  // namespace

// The tags are given as single characters: their texts must be stored
// nowhere in the executable but here, since WriteConfiguration finds the
// block in the file by them.  Not const, though nothing writes it: the
// block must stand in the file as one record, never folded into the code
// that reads it.
ConfigBlock g_config = {
    {6, {'Q', 'A', 'Z', 'O', 'R', 'A'}},
    0,
    PaddedSlot<50>("NOTFILLED"),
    0,
    {6, {'Q', 'A', 'Z', 'O', 'R', 'B'}},
    0,
    PaddedSlot<50>("NOTFILLED"),
    0,
    {6, {'Q', 'A', 'Z', 'O', 'R', 'C'}},
    0,
    PaddedSlot<40>("<No Description Found>"),
    0,
};

namespace {

constexpr std::size_t kBlockSize = 2048;

}  // namespace

namespace {

/// What the owner of a file that cannot be saved into can change: the
/// modes and the DOS attribute in the way.
std::string ModeAdvice(const replace_copy::Obstacle& obstacle,
                       const std::string& file, const std::string& own_copy) {
  std::string text;
  // The save writes a copy in the directory and renames it over the file:
  // the file's mode and its directory's both count.
  const bool directory_ours =
      obstacle.directory_read_only && obstacle.owns_directory;
  if (obstacle.file_read_only && directory_ours) {
    text +=
        "; the file and its directory are read-only (a save writes a "
        "copy beside the file and renames it over the file): chmod u+w " +
        file + " " + obstacle.directory;
  } else if (obstacle.file_read_only) {
    text += "; the file is read-only: chmod u+w " + file;
  } else if (directory_ours) {
    text +=
        "; its directory is read-only (a save writes a copy beside the "
        "file and renames it over the file): chmod u+w " +
        obstacle.directory;
  }
  if (obstacle.attribute_read_only) {
    text +=
        "; the file is read-only by its DOS attribute (user.DOSATTRIB): "
        "clear it with attrib -r through Samba or Wine";
  }
  if (obstacle.directory_read_only && !obstacle.owns_directory) {
    text += "; its directory " + obstacle.directory +
            " is not yours to write (a save writes a copy there and renames "
            "it over the file): " +
            own_copy;
  }
  return text;
}

}  // namespace

std::string SaveRefusal(std::string_view exe_path, dos::Error error) {
  const replace_copy::Obstacle obstacle = replace_copy::ObstacleTo(exe_path);
  const std::string file =
      obstacle.file.empty() ? paths::ResolvePath(exe_path).path : obstacle.file;
  std::string text =
      "cannot save into " + file + ": " + report::DosErrorText(error);
  if (obstacle.file.empty()) return text;
  // Whoever may not change the file's mode keeps a copy of their own (an
  // installed notepull belongs to root, in a directory only root writes).
  const std::string own_copy =
      "copy it to a directory of your own, e.g. "
      "install -D -m 755 " +
      file + " ~/bin/notepull, and configure that";
  if (!obstacle.owns_file) {
    return text + "; it is not yours: " + own_copy + ", or save as its owner";
  }
  if (obstacle.read_only_file_system) {
    return text + "; its file system is mounted read-only: " + own_copy;
  }
  return text + ModeAdvice(obstacle, file, own_copy);
}

const ConfigBlock& LoadedConfig() { return g_config; }

Settings SettingsOf(const ConfigBlock& block) {
  return {block.arj_path, block.pkunzip_path, block.no_desc_text};
}

Settings LoadedSettings() { return SettingsOf(g_config); }

bool SeekTag(files::ByteFile& file, std::string_view tag) {
  runtime::Check(file.Seek(0));
  if (tag.empty()) return false;
  std::array<char, kBlockSize> block;
  std::size_t index = 0;
  std::int64_t offset = 0;  // of block[i]
  std::int64_t start = 0;   // of the byte that matched the tag's first one
  for (;;) {
    std::size_t got = 0;
    runtime::Check(file.Read(block.data(), block.size(), got));
    for (std::size_t i = 0; i < got; ++i, ++offset) {
      if (block[i] != tag[index]) {
        // The differing byte is not tried as a new start.
        index = 0;
        continue;
      }
      if (index == 0) start = offset;
      if (++index == tag.size()) {
        runtime::Check(
            file.Seek(start + static_cast<std::int64_t>(tag.size()) + 1));
        return true;
      }
    }
    if (got < block.size()) break;
  }
  runtime::Check(file.Seek(0));
  return false;
}

ConfigWrite WriteConfiguration(std::string_view exe_path,
                               const Settings& settings,
                               std::uint32_t expected_size) {
  replace_copy::ReplacementCopy copy;
  if (dos::Error e = copy.Make(exe_path)) {
    report::FatalRunError(e, SaveRefusal(exe_path, e));
  }
  files::ByteFile file;
  runtime::Check(file.Open(copy.Name(), files::Access::kReadWrite));

  bool tags_found = SeekTag(file, g_config.tag_a.view()) &&
                    SeekTag(file, g_config.tag_b.view()) &&
                    SeekTag(file, g_config.tag_c.view());
  std::int64_t size = 0;
  runtime::Check(file.Size(size));
  if (!tags_found || size != static_cast<std::int64_t>(expected_size)) {
    runtime::Check(file.Close());
    copy.Discard();
    return ConfigWrite::kRefused;
  }

  // Each record goes whole, the characters beyond its length included.
  SeekTag(file, g_config.tag_a.view());
  runtime::Check(file.Write(&settings.arj, sizeof settings.arj));
  SeekTag(file, g_config.tag_b.view());
  runtime::Check(file.Write(&settings.pkunzip, sizeof settings.pkunzip));
  SeekTag(file, g_config.tag_c.view());
  runtime::Check(
      file.Write(&settings.no_desc_text, sizeof settings.no_desc_text));
  runtime::Check(file.Close());
  if (dos::Error e = copy.Commit()) {
    report::FatalRunError(e, SaveRefusal(exe_path, e));
  }
  return ConfigWrite::kWritten;
}

std::optional<std::uint32_t> StampedExeSize(std::string_view exe_path) {
  files::ByteFile file;
  if (file.Open(exe_path, files::Access::kRead) != dos::kOk) {
    return std::nullopt;
  }
  std::int64_t size = 0;
  if (file.Size(size) != dos::kOk || size < 0) return std::nullopt;
  std::vector<char> bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (file.Read(bytes.data(), bytes.size(), got) != dos::kOk ||
      got != bytes.size()) {
    return std::nullopt;
  }
  (void)file.Close();  // opened only to be read: nothing to lose

  // The marker record up to the size: length byte, characters, filler.
  const char* marker = reinterpret_cast<const char*>(&g_exe_size_stamp);
  const std::size_t marker_size = offsetof(ExeSizeStamp, size);
  auto searcher =
      std::boyer_moore_horspool_searcher(marker, marker + marker_size);
  auto first = std::search(bytes.begin(), bytes.end(), searcher);
  if (first == bytes.end() ||
      bytes.end() - first < static_cast<std::ptrdiff_t>(sizeof(ExeSizeStamp)) ||
      std::search(first + 1, bytes.end(), searcher) != bytes.end()) {
    return std::nullopt;
  }
  std::uint32_t stamped = 0;
  for (std::size_t i = 0; i < sizeof stamped; ++i) {
    stamped |= static_cast<std::uint32_t>(static_cast<unsigned char>(
                   first[static_cast<std::ptrdiff_t>(marker_size + i)]))
               << (8 * i);
  }
  return stamped;
}

namespace {

std::string WholeFile(std::string_view path) {
  files::ByteFile file;
  runtime::Check(file.Open(path, files::Access::kRead));
  std::int64_t size = 0;
  runtime::Check(file.Size(size));
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)),
                    '\0');
  std::size_t got = 0;
  runtime::Check(file.Read(bytes.data(), bytes.size(), got));
  bytes.resize(got);
  runtime::Check(file.Close());
  return bytes;
}

/// Where the block starts in `bytes`, each tag found once at its place in
/// this build's block; unset with why not in `status`.
std::optional<std::size_t> BlockStart(const std::string& bytes,
                                      StoredConfig::Status& status) {
  const ShortString<6>* tags[] = {&g_config.tag_a, &g_config.tag_b,
                                  &g_config.tag_c};
  constexpr std::size_t kTagOffsets[] = {offsetof(ConfigBlock, tag_a),
                                         offsetof(ConfigBlock, tag_b),
                                         offsetof(ConfigBlock, tag_c)};
  std::size_t at[3];
  for (int i = 0; i < 3; ++i) {
    const std::string_view tag = tags[i]->view();
    at[i] = bytes.find(tag);
    if (at[i] == std::string::npos) {
      status = StoredConfig::Status::kNoBlock;
      return std::nullopt;
    }
    if (bytes.find(tag, at[i] + 1) != std::string::npos) {
      status = StoredConfig::Status::kOtherLayout;
      return std::nullopt;
    }
  }
  status = StoredConfig::Status::kOtherLayout;
  // at[] holds the tags' characters; the block starts at tag A's length
  // byte.
  if (at[0] == 0) return std::nullopt;
  const std::size_t block = at[0] - 1;
  for (int i = 0; i < 3; ++i) {
    if (at[i] != block + kTagOffsets[i] + 1) return std::nullopt;
  }
  if (bytes.size() < block + sizeof(ConfigBlock)) return std::nullopt;
  return block;
}

/// Whether the block's lengths and fillers are as this build writes them.
bool FieldsValid(const ConfigBlock& b) {
  return b.tag_a.len == 6 && b.tag_b.len == 6 && b.tag_c.len == 6 &&
         b.filler_a1 == 0 && b.filler_b1 == 0 && b.filler_c1 == 0 &&
         b.arj_path.len <= b.arj_path.kCapacity &&
         b.pkunzip_path.len <= b.pkunzip_path.kCapacity &&
         b.no_desc_text.len <= b.no_desc_text.kCapacity;
}

}  // namespace

StoredConfig ReadStoredConfig(std::string_view exe_path) {
  const std::string bytes = WholeFile(exe_path);
  StoredConfig stored;
  const std::optional<std::size_t> block = BlockStart(bytes, stored.status);
  if (!block) return stored;
  std::memcpy(&stored.block, bytes.data() + *block, sizeof stored.block);
  if (!FieldsValid(stored.block)) return stored;
  const std::optional<std::uint32_t> stamped = StampedExeSize(exe_path);
  if (!stamped || *stamped != bytes.size()) return stored;
  stored.status = StoredConfig::Status::kRead;
  return stored;
}

bool NeverConfigured(const ConfigBlock& block) {
  constexpr std::string_view kNotFilled = "NOTFILLED";
  return block.arj_path.view().starts_with(kNotFilled) ||
         block.pkunzip_path.view().starts_with(kNotFilled);
}

}  // namespace config
