#include "platform/fs/dir_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/sys.h"
#include "platform/fs/drive_table.h"
#include "platform/fs/paths.h"

namespace dir_tree {
namespace {

// A directory below one held open, never through a link: a name swapped
// for a link (or anything but a directory) fails here.
int OpenBelow(int dir_fd, const std::string& name) {
  return sys::OpenAt(dir_fd, name.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
}

using sys::CloseFd;

// The names of the directories in `dir_fd`, in byte order; what the entry
// is looked at through the descriptor, links not followed.
std::vector<std::string> SubdirectoryNames(int dir_fd) {
  std::vector<std::string> names;
  int list_fd = sys::Dup(dir_fd);
  if (list_fd < 0) return names;
  DIR* d = fdopendir(list_fd);
  if (d == nullptr) {
    CloseFd(list_fd);
    return names;
  }
  rewinddir(d);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode)) {
      continue;
    }
    names.push_back(name);
  }
  closedir(d);
  // std::string compares its bytes unsigned: byte order.
  std::sort(names.begin(), names.end());
  return names;
}

// What the user may do in the directory held open: read and search it to
// describe it or go below it, write in it to describe it.
Refusal Permission(int fd) {
  if (faccessat(fd, ".", R_OK | X_OK, AT_EACCESS) != 0) {
    return Refusal::kCannotEnter;
  }
  if (faccessat(fd, ".", W_OK, AT_EACCESS) != 0) return Refusal::kCannotWrite;
  return Refusal::kNone;
}

// The process's working directory made the directory held open, and the
// current drive's directory with it.
bool ChangeTo(int fd) {
  if (fchdir(fd) != 0) return false;
  drive_table::DriveTable& table = drive_table::Table();
  if (auto& drive = table.drives[table.current]) {
    drive->cwd = drive_table::WorkingDirectory().value_or(drive->cwd);
  }
  return true;
}

bool SameDirectory(int fd, const Area& area) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_dev) == area.device &&
         static_cast<std::uint64_t>(st.st_ino) == area.inode;
}

}  // namespace

Tree::~Tree() { CloseFd(top_fd_); }

dos::Error Tree::List(std::string_view own_prefix) {
  CloseFd(top_fd_);
  areas_.clear();
  top_fd_ = sys::Open(".", O_RDONLY | O_DIRECTORY);
  if (top_fd_ < 0) {
    if (errno != EACCES) return dos::kPathNotFound;
    // Entered, but not to be read: the top alone, refused.
    areas_.push_back({.refusal = Refusal::kCannotEnter});
    return dos::kOk;
  }
  ListBelow(top_fd_, "", own_prefix);
  return dos::kOk;
}

void Tree::ListBelow(int dir_fd, const std::string& path,
                     std::string_view own_prefix) {
  Area area{.path = path, .refusal = Permission(dir_fd)};
  struct stat st;
  if (fstat(dir_fd, &st) == 0) {
    area.device = static_cast<std::uint64_t>(st.st_dev);
    area.inode = static_cast<std::uint64_t>(st.st_ino);
  }
  const bool enter = area.refusal != Refusal::kCannotEnter;
  areas_.push_back(std::move(area));
  if (!enter) return;
  for (const std::string& name : SubdirectoryNames(dir_fd)) {
    if (name.front() == '.' || name.starts_with(own_prefix)) continue;
    std::string below = path;
    if (!below.empty()) below += '/';
    below += name;
    int fd = OpenBelow(dir_fd, name);
    if (fd < 0) {
      // Gone, or swapped for a link since it was read: nothing to list.
      // One that cannot be opened is one the user cannot enter.
      if (errno == EACCES) {
        areas_.push_back({.path = below, .refusal = Refusal::kCannotEnter});
      }
      continue;
    }
    ListBelow(fd, below, own_prefix);
    CloseFd(fd);
  }
}

Refusal Tree::Enter(std::size_t index) {
  const Area& area = areas_.at(index);
  if (area.refusal != Refusal::kNone) return area.refusal;
  // Name by name from the top, each opened below its parent held open.
  int fd = sys::Dup(top_fd_);
  std::size_t start = 0;
  while (fd >= 0 && start < area.path.size()) {
    std::size_t end = area.path.find('/', start);
    if (end == std::string::npos) end = area.path.size();
    const int below = OpenBelow(fd, area.path.substr(start, end - start));
    CloseFd(fd);
    fd = below;
    start = end + 1;
  }
  Refusal refusal = Refusal::kChanged;
  if (fd >= 0 && SameDirectory(fd, area)) {
    refusal = Permission(fd);
    if (refusal == Refusal::kNone && !ChangeTo(fd)) {
      refusal = Refusal::kCannotEnter;
    }
  }
  CloseFd(fd);
  if (refusal != Refusal::kNone) Leave();
  return refusal;
}

void Tree::Leave() {
  if (top_fd_ >= 0) (void)ChangeTo(top_fd_);
}

bool IsDirectory(std::string_view path) {
  const paths::HostPath host = paths::ResolvePath(path);
  struct stat st;
  return host.error == dos::kOk && stat(host.path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

}  // namespace dir_tree
