#pragma once
// A directory of the program's own inside the current directory, for an
// archiver to extract into: made new for each use, under a name the 8.3
// search never shows (notepull-extract), and removed with everything in it,
// whatever the archiver left there (read-only members, partial files,
// links, subdirectories).

#include <string>

#include "platform/dos.h"

namespace scratch_dir {

class ScratchDir {
 public:
  ScratchDir() = default;
  /// Removes the directory.
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  /// Makes a new directory (mode 0700) in the current directory.
  [[nodiscard]] dos::Error Make();
  /// Its name, relative to the current directory; empty when there is none.
  const std::string& Name() const { return name_; }
  /// Removes it and all it holds; links inside are removed, never followed.
  void Remove();

 private:
  std::string name_;
};

/// Removes the scratch directories that killed runs left in the current
/// directory.  Only while holding the directory's lock: then no other run
/// is using one.
void RemoveLeftOverScratchDirs();

}  // namespace scratch_dir
