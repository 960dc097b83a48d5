#pragma once
// Changing a file by way of a copy beside it: the copy is made, changed
// through the ordinary file calls, and then renamed over the original in
// one step.  At every moment the original's name holds either the old or
// the new file, whole; and a file the host will not open for writing while
// a program runs from it (Linux: "text file busy") can still be changed.

#include <string>
#include <string_view>

#include "platform/core/dos.h"

namespace replace_copy {

class ReplacementCopy {
 public:
  ReplacementCopy() = default;
  /// Removes a copy that was not put in place.
  ~ReplacementCopy();
  ReplacementCopy(const ReplacementCopy&) = delete;
  ReplacementCopy& operator=(const ReplacementCopy&) = delete;

  /// Copies the regular file `name` (a link stands for what it names) to a
  /// new file of an unused 8.3 name beside it, contents and mode bits alike.
  /// 5 when the file is read-only (attributes.h) or its directory cannot be
  /// written; the DOS number of any other failure, nothing left behind.
  [[nodiscard]] dos::Error Make(std::string_view name);
  /// The copy's DOS path, to open it with the file calls.
  const std::string& Name() const { return name_; }
  /// Flushes the copy to the disk and renames it over the original, whose
  /// directory entry keeps its spelling.  The copy must be closed.
  [[nodiscard]] dos::Error Commit();
  /// Removes the copy; the original stays as it was.
  void Discard();

 private:
  std::string original_;  // host path
  std::string copy_;      // host path; empty when there is none
  std::string name_;      // DOS path of the copy
};

/// What keeps this process from replacing `name` (a DOS path) through a
/// copy beside it, for a refusal that names the way out.  Read-only means
/// as Make judges it; owning stands for being allowed to change the mode
/// (the owner, or root).
struct Obstacle {
  std::string file;       // host path, links resolved; empty when not found
  std::string directory;  // the file's directory, host path
  bool owns_file = false;
  bool owns_directory = false;
  bool file_read_only = false;       // owner write bit clear
  bool attribute_read_only = false;  // only the stored DOS attribute says so
  bool directory_read_only = false;  // owner write bit clear, or refused
  bool read_only_file_system = false;
};
Obstacle ObstacleTo(std::string_view name);

}  // namespace replace_copy
