// Byte files on the host.  The buffer serves the 2048-byte blocks of the
// program with no system call each; positions, size and end of file always
// count the buffered bytes.

#include "platform/fs/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/fs/open_file.h"

namespace files {

using host::Buffer;
using host::OpenDosName;
using host::RulesOf;

// The buffer holds the file's bytes from `buf_start` on, `buf_len` of them;
// [dirty_lo, dirty_hi) of those are written but not yet on the host.
struct ByteFile::Impl {
  int fd = -1;
  Access access = Access::kReadWrite;
  std::string host_path;
  Buffer buf;
  // File offset of buf[0]. Seek moves only `pos`, so `pos` may lie outside the buffered range
  // until the next Read or Write settles it.
  std::int64_t buf_start = 0;
  std::size_t buf_len = 0;
  // Both offsets count from the start of `buf`, not of the file; equal values mean nothing waits
  // to be written.
  std::size_t dirty_lo = 0;
  std::size_t dirty_hi = 0;
  std::int64_t pos = 0;
  std::int64_t size = 0;  // known size, buffered writes included
  // Stays set after a flush, since Close hands it to CloseFile to tell whether this opening
  // changed the file.
  bool wrote = false;
  FileIdentity opened_as;  // as Open found it

  bool CanRead() const { return access != Access::kWrite; }
  bool CanWrite() const { return access != Access::kRead; }
  bool Dirty() const { return dirty_hi > dirty_lo; }
  std::int64_t BufEnd() const {
    return buf_start + static_cast<std::int64_t>(buf_len);
  }

  // Writes the dirty range in one piece and keeps the buffered bytes, which can still serve reads
  // afterwards.
  dos::Error Flush() {
    if (!Dirty()) return dos::kOk;
    const bool ok =
        sys::WriteAllAt(fd, buf.data() + dirty_lo, dirty_hi - dirty_lo,
                        buf_start + static_cast<std::int64_t>(dirty_lo)) == 0;
    // Cleared on failure too: the error is reported once, and a later Flush or Close does not try
    // those bytes again. The buffer is then emptied, so reads go back to what the host has.
    dirty_lo = dirty_hi = 0;
    if (!ok) {
      buf_len = 0;
      return dos::kDiskWriteError;
    }
    return dos::kOk;
  }

  // Empties the buffer and restarts it at `pos`, even when the flush fails; callers must pass the
  // error on.
  dos::Error Drop() {
    dos::Error e = Flush();
    buf_len = 0;
    buf_start = pos;
    return e;
  }

  // The host does not know of bytes still in the buffer, so the end of the dirty range can raise
  // its answer: with 3000 bytes on the host and dirty bytes up to offset 4096, the size is 4096.
  dos::Error RefreshSize() {
    struct stat st;
    if (fstat(fd, &st) != 0) return dos::kDiskReadError;
    size = st.st_size;
    if (Dirty()) {
      size = std::max(size, buf_start + static_cast<std::int64_t>(dirty_hi));
    }
    return dos::kOk;
  }

  // Only forgets the descriptor; Close has to close it first. The buffer's memory and `access` are
  // left for the next opening to reuse or set.
  void Reset() {
    fd = -1;
    host_path.clear();
    buf_start = 0;
    buf_len = dirty_lo = dirty_hi = 0;
    pos = size = 0;
    wrote = false;
    opened_as = {};
  }
};

// Impl is complete only in this file, so the constructor and destructor that need its definition
// live here.
ByteFile::ByteFile() : impl_(std::make_unique<Impl>()) {}

// The closes of a destructor and of a reopen report nothing: a caller that
// cares about a close's result calls Close itself first.
ByteFile::~ByteFile() {
  if (IsOpen()) (void)Close();
}

bool ByteFile::IsOpen() const { return impl_->fd >= 0; }

bool ByteFile::OwnedByThisUser() const {
  struct stat st;
  return IsOpen() && fstat(impl_->fd, &st) == 0 && st.st_uid == geteuid();
}

const std::string& ByteFile::HostPath() const { return impl_->host_path; }

// Bytes still in the buffer cannot be seen through this descriptor until Flush has run.
int ByteFile::Handle() const { return impl_->fd; }

dos::Error ByteFile::Identity(FileIdentity& identity) const {
  struct stat st;
  if (!IsOpen() || fstat(impl_->fd, &st) != 0) return dos::kFileNotOpen;
  identity = host::IdentityOf(st);
  return dos::kOk;
}

bool ByteFile::StillUnderItsName(FileIdentity* now) const {
  struct stat open_st;
  struct stat named;
  if (!IsOpen() || fstat(impl_->fd, &open_st) != 0) return false;
  // Filled in before the name is looked up, so the caller has it even when the name now leads
  // elsewhere; untouched when the file is closed or fstat fails.
  if (now != nullptr) *now = host::IdentityOf(open_st);
  return stat(impl_->host_path.c_str(), &named) == 0 &&
         named.st_dev == open_st.st_dev && named.st_ino == open_st.st_ino;
}

const FileIdentity& ByteFile::OpenedAs() const { return impl_->opened_as; }

dos::Error ByteFile::Open(std::string_view name, Access access,
                          OpenOptions options) {
  if (IsOpen()) (void)Close();
  int flags = access == Access::kRead    ? O_RDONLY
              : access == Access::kWrite ? O_WRONLY
                                         : O_RDWR;
  Impl& f = *impl_;
  struct stat st;
  if (dos::Error e = OpenDosName(name, flags, RulesOf(options), false, f.fd,
                                 f.host_path, st);
      e != dos::kOk) {
    f.Reset();
    return e;
  }
  f.access = access;
  f.buf.Ensure();
  // As the open found it; Size looks again.
  f.size = st.st_size;
  f.opened_as = host::IdentityOf(st);
  return dos::kOk;
}

dos::Error ByteFile::Create(std::string_view name, CreateOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  int flags = O_RDWR | O_CREAT | (options.exclusive ? O_EXCL : 0);
  const host::OpenRules rules{
      .links = Links::kNever,
      .give_to_directory_owner = options.give_to_directory_owner};
  struct stat st;
  if (dos::Error e = OpenDosName(name, flags, rules, !options.exclusive, f.fd,
                                 f.host_path, st, !options.as_spelt);
      e != dos::kOk) {
    f.Reset();
    return e;
  }
  f.access = Access::kReadWrite;
  f.buf.Ensure();
  return dos::kOk;
}

dos::Error ByteFile::Read(void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  Impl& f = *impl_;
  if (!IsOpen()) return dos::kFileNotOpen;
  if (!f.CanRead()) return dos::kAccessDenied;
  char* out = static_cast<char*>(buffer);
  // Each round copies from the buffer, reads directly, or refills. With buf_start 4096, buf_len
  // 1000, pos 5000 and 200 bytes wanted, the first round copies 96 from offset 904; pos is then
  // 5096, the buffer's end, and the next round goes to the host.
  while (done < count) {
    if (f.pos >= f.buf_start && f.pos < f.BufEnd()) {
      std::size_t offset = static_cast<std::size_t>(f.pos - f.buf_start);
      std::size_t n = std::min(count - done, f.buf_len - offset);
      std::memcpy(out + done, f.buf.data() + offset, n);
      done += n;
      f.pos += static_cast<std::int64_t>(n);
      continue;
    }
    // Dirty bytes must reach the host before it is read, or the read could return old data in
    // their place.
    if (dos::Error e = f.Drop(); e != dos::kOk) return e;
    std::size_t want = count - done;
    if (want >= f.buf.size()) {
      // A large read goes straight to the caller.
      ssize_t n = sys::ReadAt(f.fd, out + done, want, f.pos);
      if (n < 0) return dos::kDiskReadError;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      f.pos += n;
      continue;
    }
    ssize_t n = sys::ReadAt(f.fd, f.buf.data(), f.buf.size(), f.pos);
    if (n < 0) return dos::kDiskReadError;
    if (n == 0) break;
    f.buf_start = f.pos;
    f.buf_len = static_cast<std::size_t>(n);
  }
  f.size = std::max(f.size, f.pos);
  return dos::kOk;
}

dos::Error ByteFile::Write(const void* buffer, std::size_t count) {
  Impl& f = *impl_;
  if (!IsOpen()) return dos::kFileNotOpen;
  if (!f.CanWrite()) return dos::kAccessDenied;
  const char* in = static_cast<const char*>(buffer);
  f.wrote = true;
  std::size_t done = 0;
  while (done < count) {
    // A clean, empty buffer can start anywhere, so it is moved to `pos` without a Drop.
    if (f.buf_len == 0 && !f.Dirty()) f.buf_start = f.pos;
    std::int64_t offset = f.pos - f.buf_start;
    // A write may overlap the valid bytes or begin right at their end, never leave a gap, which
    // would pass stale memory off as file data. With buf_start 0 and buf_len 2048, a write at 2048
    // appends; one at 3000 flushes and restarts the buffer there.
    if (offset < 0 || offset > static_cast<std::int64_t>(f.buf_len) ||
        offset >= static_cast<std::int64_t>(f.buf.size())) {
      if (dos::Error e = f.Drop(); e != dos::kOk) return e;
      offset = 0;
    }
    std::size_t at = static_cast<std::size_t>(offset);
    std::size_t n = std::min(count - done, f.buf.size() - at);
    std::memcpy(f.buf.data() + at, in + done, n);
    // One range covers both writes. Dirty [0, 100) and 50 bytes at 500 give [0, 550); the bytes
    // between are valid file data, as the check above allows no gap, so writing them again is
    // harmless.
    if (f.Dirty()) {
      f.dirty_lo = std::min(f.dirty_lo, at);
      f.dirty_hi = std::max(f.dirty_hi, at + n);
    } else {
      f.dirty_lo = at;
      f.dirty_hi = at + n;
    }
    f.buf_len = std::max(f.buf_len, at + n);
    done += n;
    f.pos += static_cast<std::int64_t>(n);
    f.size = std::max(f.size, f.pos);
  }
  return dos::kOk;
}

dos::Error ByteFile::Seek(std::int64_t offset) {
  if (!IsOpen()) return dos::kFileNotOpen;
  // An offset past the end is accepted; the buffer stays as it is.
  if (offset < 0) return dos::kAccessDenied;
  impl_->pos = offset;
  return dos::kOk;
}

dos::Error ByteFile::Position(std::int64_t& offset) {
  offset = 0;
  if (!IsOpen()) return dos::kFileNotOpen;
  offset = impl_->pos;
  return dos::kOk;
}

dos::Error ByteFile::Size(std::int64_t& size) {
  size = 0;
  if (!IsOpen()) return dos::kFileNotOpen;
  if (dos::Error e = impl_->RefreshSize(); e != dos::kOk) return e;
  size = impl_->size;
  return dos::kOk;
}

dos::Error ByteFile::AllocatedSize(std::int64_t& bytes) {
  bytes = 0;
  if (!IsOpen()) return dos::kFileNotOpen;
  struct stat st;
  if (fstat(impl_->fd, &st) != 0) return dos::kDiskReadError;
  // st_blocks counts units of 512 bytes whatever the file system's block size: 8 of them are 4096
  // bytes.
  bytes = static_cast<std::int64_t>(st.st_blocks) * 512;
  return dos::kOk;
}

dos::Error ByteFile::Truncate() {
  Impl& f = *impl_;
  if (!IsOpen()) return dos::kFileNotOpen;
  if (!f.CanWrite()) return dos::kAccessDenied;
  f.wrote = true;
  // Must come before the cut: dirty bytes beyond `pos` flushed later would lengthen the file
  // again, and buffered ones would still be read.
  if (dos::Error e = f.Drop(); e != dos::kOk) return e;
  if (ftruncate(f.fd, static_cast<off_t>(f.pos)) != 0) {
    return dos::FromErrno(errno, dos::kDiskWriteError);
  }
  f.size = f.pos;
  return dos::kOk;
}

dos::Error ByteFile::Flush() {
  if (!IsOpen()) return dos::kFileNotOpen;
  return impl_->Flush();
}

dos::Error ByteFile::Sync() {
  if (dos::Error e = Flush(); e != dos::kOk) return e;
  // The data and the size that reads it back; the rest of the inode
  // (times) need not wait for the disk.
  const int r = sys::Retry([&] { return fdatasync(impl_->fd); });
  // EINVAL and EROFS mean that the file or its file system does not support syncing, not that data
  // was lost.
  if (r != 0 && r != -EINVAL && r != -EROFS) {
    return dos::kDiskWriteError;
  }
  return dos::kOk;
}

bool ByteFile::Eof() {
  Impl& f = *impl_;
  if (!IsOpen()) return true;
  if (f.pos < f.size) return false;
  // Only at the known end is the host asked, in case the file has grown.
  if (f.RefreshSize() != dos::kOk) return true;
  return f.pos >= f.size;
}

dos::Error ByteFile::Close() {
  Impl& f = *impl_;
  if (!IsOpen()) return dos::kFileNotOpen;
  // The descriptor is closed even when the flush fails, and the flush's error, the earlier one, is
  // the one returned.
  dos::Error e = f.Flush();
  dos::Error c = host::CloseFile(f.fd, f.wrote);
  f.Reset();
  return e != dos::kOk ? e : c;
}

}  // namespace files
