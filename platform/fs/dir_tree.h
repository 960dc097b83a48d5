#pragma once
// The directories of a batch over a tree (/S), entered through descriptors
// alone: each opened from its parent with O_NOFOLLOW | O_DIRECTORY, so a
// link, or a directory swapped for one after the listing, is passed by.
// The order: a directory's names in byte order, depth first, parents first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dos.h"

namespace dir_tree {

/// Why a directory of the tree is not described.
enum class Refusal : std::uint8_t {
  kNone,
  kCannotEnter,  // no permission to read or search it: nothing below it
  kCannotWrite,  // no permission to write in it (the ones below it may be)
  kChanged,      // gone or replaced since the tree was listed
};

/// A directory of the tree.
struct Area {
  /// Its path below the top, the names joined by '/'; empty for the top.
  std::string path;
  /// Why it is passed by, as the listing found it.
  Refusal refusal = Refusal::kNone;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

class Tree {
 public:
  Tree() = default;
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  /// Lists the current directory and every directory below it but those
  /// whose names begin with "." (the hidden ones of Linux, which Samba
  /// shows hidden) or with `own_prefix` (the program's own).  A directory
  /// that cannot be entered is listed, refused, with nothing below it.
  /// The error when the current directory cannot be opened.
  [[nodiscard]] dos::Error List(std::string_view own_prefix);
  const std::vector<Area>& Areas() const { return areas_; }

  /// Makes the area `index` the current directory, opened name by name
  /// from the top held open; kNone when it is, otherwise why not (the
  /// current directory is then the top).
  [[nodiscard]] Refusal Enter(std::size_t index);
  /// Makes the top the current directory again.
  void Leave();

 private:
  void ListBelow(int dir_fd, const std::string& path,
                 std::string_view own_prefix);

  int top_fd_ = -1;
  std::vector<Area> areas_;
};

/// True when `path` (a DOS path, as a file specification's directory)
/// names a directory.
bool IsDirectory(std::string_view path);

}  // namespace dir_tree
