#pragma once
// The platform's system calls that open a descriptor, or that a signal
// can interrupt, go through here: every descriptor is opened close-on-exec,
// so no child program inherits one by accident, and EINTR is retried in
// this one place.  Each call returns its result, or -errno; errno is left
// as the failed call set it.  Calls that neither make a descriptor nor wait
// (fstat, fstatat, fchmod, renameat, unlinkat, the xattr calls, a lock's
// release) stay direct: a signal does not interrupt them.  opendir does
// too: the C library opens it close-on-exec.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace sys {

/// Runs `call` (a system call returning -1 and errno on failure) again
/// while a signal interrupts it: its result, or -errno.
template <typename Call>
auto Retry(Call call) -> decltype(call()) {
  for (;;) {
    auto r = call();
    if (r >= 0) return r;
    if (errno != EINTR) return -errno;
  }
}

/// open(2) and openat(2), always with O_CLOEXEC: the descriptor or -errno.
int Open(const char* path, int flags, mode_t mode = 0);
int OpenAt(int dir, const char* path, int flags, mode_t mode = 0);

/// A copy of `fd`, close-on-exec, numbered `lowest` or above: the
/// descriptor or -errno.
int Dup(int fd, int lowest = 0);

/// Closes `fd`: 0 or -errno (a late write error shows here).  Never
/// retried: Linux has let the descriptor go even when interrupted.
int Close(int fd);
/// Closes `fd` when it is open, reporting nothing, and marks it closed.
void CloseFd(int& fd);

/// read(2) and pread(2): the bytes read (0 at the end), or -errno.
ssize_t Read(int fd, void* buffer, std::size_t count);
ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset);
/// Reads until `count` bytes or the end: the bytes read, or -errno.
ssize_t ReadAll(int fd, void* buffer, std::size_t count);

/// Writes all `count` bytes: 0, or -errno (-ENOSPC for a write that takes
/// nothing).
int WriteAll(int fd, const void* data, std::size_t count);
int WriteAllAt(int fd, const void* data, std::size_t count,
               std::int64_t offset);

}  // namespace sys
