#pragma once
// What byte files and text files share: the buffer's size, the buffer behind
// an open file and its close (the host block, for byte_file.cc and
// text_file.cc).

#include <cstddef>
#include <memory>

#include "platform/core/dos.h"
#include "platform/core/sys.h"
namespace files {

/// The host buffer behind every open file, byte or text; 2048-byte blocks
/// are served from it.
inline constexpr std::size_t kFileBufferSize = 64 * 1024;

}  // namespace files

namespace files::host {

/// The bytes behind one open file, allocated on first use and not cleared.
class Buffer {
 public:
  void Ensure() {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(size());
  }
  char* data() const { return bytes_.get(); }
  static constexpr std::size_t size() { return kFileBufferSize; }
  char operator[](std::size_t i) const { return bytes_[i]; }

 private:
  std::unique_ptr<char[]> bytes_;
};

/// Closes an open file's descriptor; a late write error (a full disk or a
/// network file system) shows here.
inline dos::Error CloseFile(int fd, bool wrote) {
  const int r = sys::Close(fd);
  if (r == 0) return dos::kOk;
  return wrote ? dos::kDiskWriteError : dos::FromErrno(-r);
}

}  // namespace files::host
