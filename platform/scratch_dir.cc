#include "platform/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scratch_dir {
namespace {

// Longer than eight characters and without a full stop: no 8.3 name, so
// the directory search never returns it.  (Debian's arj hangs on a base
// directory whose name starts with a full stop.)  The name is the same each
// time, so the command shown is the same; a second name is only taken when
// the directory is in use (where the host has no directory locks).
constexpr std::string_view kName = "notepull-extract";

bool IsScratchName(std::string_view name) {
  if (!name.starts_with(kName)) return false;
  name.remove_prefix(kName.size());
  if (name.empty()) return true;
  if (name.size() < 2 || name[0] != '-') return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Removes `name` in the directory `parent`: a file or link by unlinking
// it, a directory after what it holds (made accessible first, as an
// archive may store a directory without write permission).
void RemoveEntry(int parent, const char* name, bool is_dir = false) {
  if (is_dir) {
    // Most often empty, or holding one file.
    if (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return;
  } else {
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
    if (errno != EISDIR && errno != EPERM) return;
  }
  int fd =
      openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    (void)fchmodat(parent, name, 0700, 0);
    fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return;
  (void)fchmod(fd, 0700);
  int listing = dup(fd);
  if (listing >= 0) {
    if (DIR* d = fdopendir(listing)) {
      while (const dirent* entry = readdir(d)) {
        std::string_view child = entry->d_name;
        if (child == "." || child == "..") continue;
        RemoveEntry(fd, entry->d_name);
      }
      closedir(d);
    } else {
      close(listing);
    }
  }
  close(fd);
  (void)unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

ScratchDir::~ScratchDir() { Remove(); }

dos::Error ScratchDir::Make() {
  Remove();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string name = std::string(kName);
    if (attempt > 1) name += "-" + std::to_string(attempt);
    if (mkdir(name.c_str(), 0700) == 0) {
      name_ = std::move(name);
      return dos::kOk;
    }
    if (errno != EEXIST) return dos::FromErrno(errno);
  }
  return dos::kAccessDenied;
}

void ScratchDir::Remove() {
  if (name_.empty()) return;
  RemoveEntry(AT_FDCWD, name_.c_str(), true);
  name_.clear();
}

void RemoveLeftOverScratchDirs() {
  DIR* d = opendir(".");
  if (d == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* entry = readdir(d)) {
    if (IsScratchName(entry->d_name)) found.emplace_back(entry->d_name);
  }
  closedir(d);
  for (const std::string& name : found) {
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      RemoveEntry(AT_FDCWD, name.c_str(), true);
    }
  }
}

}  // namespace scratch_dir
