#include "platform/fs/workdir.h"

#include <unistd.h>

#include <climits>

namespace workdir {

WorkingDirectoryGuard::WorkingDirectoryGuard(
    const std::optional<std::string>& dir) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) != nullptr) saved_ = buffer;
  if (dir && chdir(dir->c_str()) != 0) saved_.reset();
}

WorkingDirectoryGuard::~WorkingDirectoryGuard() {
  if (saved_ && chdir(saved_->c_str()) != 0) {
    // Nothing sensible is left to do if the old directory is gone.
  }
}

}  // namespace workdir
