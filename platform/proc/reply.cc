#include "platform/proc/reply.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/sys.h"

namespace reply {
namespace {

// Up to `count` bytes of `fd` from `at`, read by position: false, and
// nothing, on a read error.
bool ReadFrom(int fd, std::uint64_t at, std::size_t count, std::string& bytes) {
  bytes.resize(count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = sys::ReadAt(fd, bytes.data() + got, count - got,
                                  static_cast<std::int64_t>(at + got));
    if (n < 0) {
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return true;
}

}  // namespace

ReplyFile::ReplyFile() = default;

ReplyFile::~ReplyFile() { sys::CloseFd(fd_); }

dos::Error ReplyFile::Create() {
  if (fd_ >= 0) return dos::kOk;
  fd_ = memfd_create("notepull-reply", MFD_CLOEXEC);
  if (fd_ < 0) {
    return errno == EMFILE || errno == ENFILE ? dos::kTooManyOpenFiles
                                              : dos::kInsufficientMemory;
  }
  return dos::kOk;
}

dos::Error ReplyFile::ReadBack(std::size_t at_most, std::string& bytes) {
  bytes.clear();
  if (fd_ < 0) return dos::kFileNotOpen;
  // By position: what the child did with the shared offset counts for
  // nothing.
  return ReadFrom(fd_, 0, at_most, bytes) ? dos::kOk : dos::kDiskReadError;
}

std::string BesideOwnProgram(std::string_view name) {
  std::string own(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", own.data(), own.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= own.size()) {
    return std::string(name);
  }
  own.resize(static_cast<std::size_t>(n));
  const std::size_t slash = own.rfind('/');
  if (slash == std::string::npos) return std::string(name);
  return own.substr(0, slash + 1) + std::string(name);
}

bool SendReply(std::string_view bytes) {
  return sys::WriteAll(kReplyFd, bytes.data(), bytes.size()) == 0;
}

bool ReadHanded(std::uint64_t at, std::size_t count, std::string& bytes) {
  return ReadFrom(exec::kPassedFd, at, count, bytes);
}

bool LimitToReply(std::uint64_t max_reply, unsigned spare) {
  const struct {
    int resource;
    rlim_t limit;
  } limits[] = {
      // The descriptors 0 to kReplyFd are there; no other can be opened.
      {RLIMIT_NOFILE, static_cast<rlim_t>(kReplyFd + 1 + spare)},
      {RLIMIT_FSIZE, static_cast<rlim_t>(max_reply)},
  };
  for (const auto& l : limits) {
    struct rlimit now {};
    if (getrlimit(l.resource, &now) != 0) return false;
    // Only lowered: a limit the child was started with stays if smaller.
    const rlim_t limit = l.limit < now.rlim_max ? l.limit : now.rlim_max;
    const struct rlimit both { limit, limit };
    if (setrlimit(l.resource, &both) != 0) return false;
  }
  return true;
}

}  // namespace reply
