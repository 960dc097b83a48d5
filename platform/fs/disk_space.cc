#include "platform/fs/disk_space.h"

#include <sys/statvfs.h>

#include "platform/core/sys.h"

namespace disk_space {
namespace {

dos::Error RoomOf(const struct statvfs& vfs, Room& room) {
  // f_bavail and f_favail, never f_bfree: what is free beyond them is
  // root's reserve, which the other users of the disk cannot reach.
  const std::uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  room.bytes = static_cast<std::uint64_t>(vfs.f_bavail) * block;
  // A file system that counts no inodes (btrfs) limits no files.
  room.files = vfs.f_files == 0 ? ~std::uint64_t{0} : vfs.f_favail;
  room.block = block;
  return dos::kOk;
}

}  // namespace

dos::Error RoomHere(Room& room) {
  struct statvfs vfs {};
  if (int r = sys::Retry([&] { return statvfs(".", &vfs); }); r != 0) {
    return dos::FromErrno(-r);
  }
  return RoomOf(vfs, room);
}

dos::Error RoomIn(int dir_fd, Room& room) {
  struct statvfs vfs {};
  if (int r = sys::Retry([&] { return fstatvfs(dir_fd, &vfs); }); r != 0) {
    return dos::FromErrno(-r);
  }
  return RoomOf(vfs, room);
}

}  // namespace disk_space
