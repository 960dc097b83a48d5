#pragma once
// Changing the process's working directory for the length of a scope.

#include <optional>
#include <string>

namespace workdir {

class WorkingDirectoryGuard {
 public:
  /// Changes to `dir` when given; the destructor changes back.
  explicit WorkingDirectoryGuard(const std::optional<std::string>& dir);
  ~WorkingDirectoryGuard();
  WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
  WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace workdir
