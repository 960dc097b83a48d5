#include "platform/core/sys.h"

#include <fcntl.h>
#include <unistd.h>

namespace sys {

int Open(const char* path, int flags, mode_t mode) {
  return Retry([&] { return open(path, flags | O_CLOEXEC, mode); });
}

int OpenAt(int dir, const char* path, int flags, mode_t mode) {
  return Retry([&] { return openat(dir, path, flags | O_CLOEXEC, mode); });
}

int Dup(int fd, int lowest) {
  return Retry([&] { return fcntl(fd, F_DUPFD_CLOEXEC, lowest); });
}

int Close(int fd) { return close(fd) == 0 ? 0 : -errno; }

void CloseFd(int& fd) {
  if (fd >= 0) (void)close(fd);
  fd = -1;
}

ssize_t Read(int fd, void* buffer, std::size_t count) {
  return Retry([&] { return read(fd, buffer, count); });
}

ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  return Retry(
      [&] { return pread(fd, buffer, count, static_cast<off_t>(offset)); });
}

ssize_t ReadAll(int fd, void* buffer, std::size_t count) {
  char* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = Read(fd, out + done, count - done);
    if (n < 0) return n;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

namespace {

// The one write-all loop: at `at` when `positioned`, else at the file
// offset.
int WriteOut(int fd, const void* data, std::size_t count, bool positioned,
             std::int64_t at) {
  const char* in = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = Retry([&] {
      return positioned ? pwrite(fd, in, count, static_cast<off_t>(at))
                        : write(fd, in, count);
    });
    if (n < 0) return static_cast<int>(n);
    if (n == 0) {
      errno = ENOSPC;
      return -ENOSPC;
    }
    in += n;
    count -= static_cast<std::size_t>(n);
    at += n;
  }
  return 0;
}

}  // namespace

int WriteAll(int fd, const void* data, std::size_t count) {
  return WriteOut(fd, data, count, false, 0);
}

int WriteAllAt(int fd, const void* data, std::size_t count,
               std::int64_t offset) {
  return WriteOut(fd, data, count, true, offset);
}

}  // namespace sys
