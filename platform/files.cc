// Byte files and text files on the host, with the DOS rules.
//
// Both keep a buffer of kFileBufferSize bytes, so the 2048-byte blocks and
// the short lines of the program cost no system call each.  Positions, size
// and end of file always count the buffered bytes.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/attributes.h"
#include "platform/dos_text.h"
#include "platform/paths.h"

namespace files {
namespace {

constexpr std::size_t kMaxLineLength = 255;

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

ssize_t ReadAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  ssize_t n;
  do {
    n = pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

/// Writes all bytes; false with errno set otherwise.
bool WriteAllAt(int fd, const char* data, std::size_t count,
                std::int64_t offset) {
  while (count > 0) {
    ssize_t n = pwrite(fd, data, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

/// Writes all bytes at the file offset; false otherwise.
bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

dos::Error CloseFd(int fd, bool wrote) {
  if (close(fd) == 0) return dos::kOk;
  // A late write error (a full disk or a network file system) shows here.
  return wrote ? dos::kDiskWriteError : dos::FromErrno(errno);
}

/// Resolves a DOS name and opens it as a regular file.
dos::Error OpenDos(std::string_view name, int flags, Links links, bool truncate,
                   int& fd, std::string& host_path, bool any_case = true) {
  paths::HostPath host = paths::ResolvePath(name, any_case);
  if (host.error != dos::kOk) return host.error;
  struct stat st;
  if (dos::Error e = host::OpenRegular(host.path, flags, links, fd, st);
      e != dos::kOk) {
    return e;
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    fd = -1;
    return dos::FromErrno(err, dos::kDiskWriteError);
  }
  host_path = std::move(host.path);
  return dos::kOk;
}

}  // namespace

namespace host {

dos::Error SameDirectoryTarget(const std::string& path, std::string& target) {
  std::optional<std::string> real = paths::host::RealPath(path);
  if (!real) {
    return errno == ENOENT ? dos::kFileNotFound : dos::FromErrno(errno);
  }
  std::optional<std::string> dir =
      paths::host::RealPath(paths::host::DirectoryOf(path));
  if (!dir || paths::host::DirectoryOf(*real) != *dir) {
    return dos::kAccessDenied;
  }
  struct stat st;
  if (lstat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return dos::kAccessDenied;
  }
  target = std::move(*real);
  return dos::kOk;
}

dos::Error OpenRegular(const std::string& path, int flags, Links links, int& fd,
                       struct stat& st) {
  fd = -1;
  // Creating (emptying) never goes through a symbolic link: a link planted
  // under the name of a file the program makes would have it overwrite
  // whatever the link points to.
  const bool creating = (flags & O_CREAT) != 0;
  std::string place = path;
  bool no_follow = links != Links::kFollow || creating;
  // Look before opening: a FIFO, socket or device is never opened at all.
  bool existed = false;
  if ((no_follow ? lstat(place.c_str(), &st) : stat(place.c_str(), &st)) == 0) {
    if (S_ISLNK(st.st_mode) && links == Links::kSameDirectory && !creating) {
      if (dos::Error e = SameDirectoryTarget(path, place); e != dos::kOk) {
        return e;
      }
      if (lstat(place.c_str(), &st) != 0) return dos::FromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) return dos::kAccessDenied;
    existed = true;
  } else if (errno != ENOENT || !creating) {
    return dos::FromErrno(errno);
  } else if (lstat(place.c_str(), &st) == 0) {
    // A link to nothing: creating would make a file wherever it points.
    return dos::kAccessDenied;
  }
  bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (existed && writing && attributes::host::IsReadOnly(place, st)) {
    return dos::kAccessDenied;
  }
  int open_flags = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (no_follow) open_flags |= O_NOFOLLOW;
  int opened;
  do {
    opened = open(place.c_str(), open_flags, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    if (errno == ELOOP) return dos::kAccessDenied;  // a link after all
    return dos::FromErrno(errno);
  }
  // And check again what was opened: the name may have changed meanwhile.
  if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) ||
      (existed && writing && attributes::host::IsReadOnly(opened, st))) {
    close(opened);
    return dos::kAccessDenied;
  }
  fd = opened;
  return dos::kOk;
}

}  // namespace host

// --- ByteFile ---------------------------------------------------------------

// The buffer holds the file's bytes from `buf_start` on, `buf_len` of them;
// [dirty_lo, dirty_hi) of those are written but not yet on the host.
struct ByteFile::Impl {
  int fd = -1;
  Access access = Access::kReadWrite;
  std::string host_path;
  Buffer buf;
  std::int64_t buf_start = 0;
  std::size_t buf_len = 0;
  std::size_t dirty_lo = 0;
  std::size_t dirty_hi = 0;
  std::int64_t pos = 0;
  std::int64_t size = 0;  // known size, buffered writes included
  bool wrote = false;

  bool CanRead() const { return access != Access::kWrite; }
  bool CanWrite() const { return access != Access::kRead; }
  bool Dirty() const { return dirty_hi > dirty_lo; }
  std::int64_t BufEnd() const {
    return buf_start + static_cast<std::int64_t>(buf_len);
  }

  dos::Error Flush() {
    if (!Dirty()) return dos::kOk;
    bool ok = WriteAllAt(fd, buf.data() + dirty_lo, dirty_hi - dirty_lo,
                         buf_start + static_cast<std::int64_t>(dirty_lo));
    dirty_lo = dirty_hi = 0;
    if (!ok) {
      buf_len = 0;
      return dos::kDiskWriteError;
    }
    return dos::kOk;
  }

  dos::Error Drop() {
    dos::Error e = Flush();
    buf_len = 0;
    buf_start = pos;
    return e;
  }

  dos::Error RefreshSize() {
    struct stat st;
    if (fstat(fd, &st) != 0) return dos::kDiskReadError;
    size = st.st_size;
    if (Dirty()) {
      size = std::max(size, buf_start + static_cast<std::int64_t>(dirty_hi));
    }
    return dos::kOk;
  }

  void Reset() {
    fd = -1;
    host_path.clear();
    buf_start = 0;
    buf_len = dirty_lo = dirty_hi = 0;
    pos = size = 0;
    wrote = false;
  }
};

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

dos::Error ByteFile::Open(std::string_view name, Access access,
                          OpenOptions options) {
  if (IsOpen()) (void)Close();
  int flags = access == Access::kRead    ? O_RDONLY
              : access == Access::kWrite ? O_WRONLY
                                         : O_RDWR;
  Impl& f = *impl_;
  if (dos::Error e =
          OpenDos(name, flags, options.links, false, f.fd, f.host_path);
      e != dos::kOk) {
    f.Reset();
    return e;
  }
  f.access = access;
  f.buf.Ensure();
  if (dos::Error e = f.RefreshSize(); e != dos::kOk) {
    (void)Close();  // nothing was written yet; `e` is the error
    return e;
  }
  return dos::kOk;
}

dos::Error ByteFile::Create(std::string_view name, CreateOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  int flags = O_RDWR | O_CREAT | (options.exclusive ? O_EXCL : 0);
  if (dos::Error e = OpenDos(name, flags, Links::kNever, !options.exclusive,
                             f.fd, f.host_path, !options.as_spelt);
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
  while (done < count) {
    if (f.pos >= f.buf_start && f.pos < f.BufEnd()) {
      std::size_t offset = static_cast<std::size_t>(f.pos - f.buf_start);
      std::size_t n = std::min(count - done, f.buf_len - offset);
      std::memcpy(out + done, f.buf.data() + offset, n);
      done += n;
      f.pos += static_cast<std::int64_t>(n);
      continue;
    }
    if (dos::Error e = f.Drop(); e != dos::kOk) return e;
    std::size_t want = count - done;
    if (want >= f.buf.size()) {
      // A large read goes straight to the caller.
      ssize_t n = ReadAt(f.fd, out + done, want, f.pos);
      if (n < 0) return dos::kDiskReadError;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      f.pos += n;
      continue;
    }
    ssize_t n = ReadAt(f.fd, f.buf.data(), f.buf.size(), f.pos);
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
    if (f.buf_len == 0 && !f.Dirty()) f.buf_start = f.pos;
    std::int64_t offset = f.pos - f.buf_start;
    if (offset < 0 || offset > static_cast<std::int64_t>(f.buf_len) ||
        offset >= static_cast<std::int64_t>(f.buf.size())) {
      if (dos::Error e = f.Drop(); e != dos::kOk) return e;
      offset = 0;
    }
    std::size_t at = static_cast<std::size_t>(offset);
    std::size_t n = std::min(count - done, f.buf.size() - at);
    std::memcpy(f.buf.data() + at, in + done, n);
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

dos::Error ByteFile::Truncate() {
  Impl& f = *impl_;
  if (!IsOpen()) return dos::kFileNotOpen;
  if (!f.CanWrite()) return dos::kAccessDenied;
  f.wrote = true;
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
  if (fsync(impl_->fd) != 0 && errno != EINVAL && errno != EROFS) {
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
  dos::Error e = f.Flush();
  dos::Error c = CloseFd(f.fd, f.wrote);
  f.Reset();
  return e != dos::kOk ? e : c;
}

// --- TextFile ---------------------------------------------------------------

// Input: the bytes [head, tail) of `buf` are read and not yet used.
// Output: the bytes [0, tail) wait to be written.
struct TextFile::Impl {
  enum class Mode { kClosed, kInput, kOutput };
  int fd = -1;
  Mode mode = Mode::kClosed;
  bool lf_ends_line = false;
  Buffer buf;
  std::size_t head = 0;
  std::size_t tail = 0;
  bool at_end = false;            // the host has no more bytes
  dos::Error pending = dos::kOk;  // a read error, reported by the next ReadLine
  std::size_t ctrl_z = 0;  // input: the first Ctrl-Z in the buffer, or tail

  void Start(Mode m) {
    mode = m;
    buf.Ensure();
    head = tail = 0;
    at_end = false;
    pending = dos::kOk;
  }

  /// True when at least one unread byte is in the buffer.
  bool Fill() {
    if (head < tail) return true;
    if (at_end) return false;
    ssize_t n;
    do {
      n = read(fd, buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) pending = dos::kDiskReadError;
      at_end = true;
      return false;
    }
    head = 0;
    tail = static_cast<std::size_t>(n);
    // Where the text ends in these bytes, looked for once per block.
    const void* z = std::memchr(buf.data(), dos_text::kCtrlZ, tail);
    ctrl_z =
        z != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(z) - buf.data())
            : tail;
    return true;
  }

  /// Where the text written through this file begins: a failed write cuts
  /// the file back to here, so that no torn line stays behind for the next
  /// writer to join (a full disk in the middle of a log line or an entry).
  off_t written_from = 0;

  dos::Error WriteOut(const char* data, std::size_t count) {
    if (WriteAll(fd, data, count)) return dos::kOk;
    if (ftruncate(fd, written_from) == 0) {
      (void)lseek(fd, written_from, SEEK_SET);
    }
    return dos::kDiskWriteError;
  }

  dos::Error Flush() {
    if (mode != Mode::kOutput || tail == 0) return dos::kOk;
    std::size_t count = tail;
    tail = 0;
    return WriteOut(buf.data(), count);
  }
};

TextFile::TextFile() : impl_(std::make_unique<Impl>()) {}

// As for ByteFile: the closes of a destructor and of a reopen report nothing.
TextFile::~TextFile() {
  if (IsOpen()) (void)Close();
}

bool TextFile::IsOpen() const { return impl_->mode != Impl::Mode::kClosed; }

dos::Error TextFile::Reset(std::string_view name, ReadOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  std::string host_path;
  if (dos::Error e =
          OpenDos(name, O_RDONLY, options.open.links, false, f.fd, host_path);
      e != dos::kOk) {
    return e;
  }
  f.Start(Impl::Mode::kInput);
  f.lf_ends_line = options.lf_ends_line;
  return dos::kOk;
}

dos::Error TextFile::Rewrite(std::string_view name, OpenOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  std::string host_path;
  if (dos::Error e = OpenDos(name, O_WRONLY | O_CREAT, options.links, true,
                             f.fd, host_path);
      e != dos::kOk) {
    return e;
  }
  f.Start(Impl::Mode::kOutput);
  f.written_from = 0;
  return dos::kOk;
}

dos::Error TextFile::Append(std::string_view name, OpenOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  std::string host_path;
  if (dos::Error e =
          OpenDos(name, O_RDWR, options.links, false, f.fd, host_path);
      e != dos::kOk) {
    return e;
  }
  // A Ctrl-Z among the last 128 bytes marks the end of the text: cut there
  // so that the new text takes its place.
  dos::Error e = dos::kOk;
  struct stat st;
  if (fstat(f.fd, &st) != 0) {
    e = dos::kDiskReadError;
  } else {
    std::int64_t size = st.st_size;
    std::int64_t from = std::max<std::int64_t>(0, size - dos_text::kAppendTail);
    char tail[dos_text::kAppendTail];
    std::size_t want = static_cast<std::size_t>(size - from);
    ssize_t n = ReadAt(f.fd, tail, want, from);
    if (n < 0) {
      e = dos::kDiskReadError;
    } else if (std::size_t end = dos_text::TextEndInTail(
                   std::string_view(tail, static_cast<std::size_t>(n)));
               end < static_cast<std::size_t>(n)) {
      std::int64_t cut = from + static_cast<std::int64_t>(end);
      if (ftruncate(f.fd, static_cast<off_t>(cut)) != 0) {
        e = dos::FromErrno(errno, dos::kDiskWriteError);
      }
    }
    if (e == dos::kOk) {
      f.written_from = lseek(f.fd, 0, SEEK_END);
      if (f.written_from < 0) e = dos::kDiskReadError;
    }
  }
  if (e != dos::kOk) {
    close(f.fd);
    f.fd = -1;
    return e;
  }
  f.Start(Impl::Mode::kOutput);
  return dos::kOk;
}

dos::Error TextFile::ReadLine(std::string& line, std::size_t keep_at_most) {
  const std::size_t max_keep = std::min(keep_at_most, kMaxLineLength);
  line.clear();
  Impl& f = *impl_;
  if (f.mode == Impl::Mode::kClosed) return dos::kFileNotOpen;
  if (f.mode != Impl::Mode::kInput) return dos::kFileNotOpenForInput;
  while (f.Fill()) {
    const char* data = f.buf.data();
    // The line's end in the buffered bytes: the first CR or (when it ends
    // lines) LF before the block's Ctrl-Z, or that Ctrl-Z.
    const char* stop = data + f.ctrl_z;
    for (char mark : {dos_text::kCr, dos_text::kLf}) {
      if (mark == dos_text::kLf && !f.lf_ends_line) continue;
      std::size_t span = static_cast<std::size_t>(stop - (data + f.head));
      if (const void* at = std::memchr(data + f.head, mark, span)) {
        stop = static_cast<const char*>(at);
      }
    }
    std::size_t i = static_cast<std::size_t>(stop - data);
    if (line.size() < max_keep) {
      std::size_t keep = std::min(i - f.head, max_keep - line.size());
      line.append(data + f.head, keep);
    }
    f.head = i;
    if (i == f.tail) continue;  // the line goes on in the next block
    char end = data[i];
    if (end == dos_text::kCtrlZ) break;  // stays: the text ends here
    ++f.head;
    if (end == dos_text::kCr && f.Fill() && f.buf[f.head] == dos_text::kLf) {
      ++f.head;
    }
    break;
  }
  dos::Error e = f.pending;
  f.pending = dos::kOk;
  return e;
}

bool TextFile::Eof() {
  Impl& f = *impl_;
  if (f.mode != Impl::Mode::kInput) return true;
  // A read error is not the end: the next ReadLine reports it.
  if (!f.Fill()) return f.pending == dos::kOk;
  return f.buf[f.head] == dos_text::kCtrlZ;
}

dos::Error TextFile::Write(std::string_view text) {
  Impl& f = *impl_;
  if (f.mode == Impl::Mode::kClosed) return dos::kFileNotOpen;
  if (f.mode != Impl::Mode::kOutput) return dos::kFileNotOpenForOutput;
  if (text.size() > f.buf.size() - f.tail) {
    if (dos::Error e = f.Flush(); e != dos::kOk) return e;
  }
  if (text.size() >= f.buf.size()) {
    return f.WriteOut(text.data(), text.size());
  }
  std::memcpy(f.buf.data() + f.tail, text.data(), text.size());
  f.tail += text.size();
  return dos::kOk;
}

dos::Error TextFile::WriteLn(std::string_view text) {
  if (dos::Error e = Write(text); e != dos::kOk) return e;
  return Write(dos_text::kLineEnd);
}

dos::Error TextFile::Close() {
  Impl& f = *impl_;
  if (f.mode == Impl::Mode::kClosed) return dos::kFileNotOpen;
  bool wrote = f.mode == Impl::Mode::kOutput;
  dos::Error e = f.Flush();
  dos::Error c = CloseFd(f.fd, wrote);
  f.fd = -1;
  f.mode = Impl::Mode::kClosed;
  return e != dos::kOk ? e : c;
}

}  // namespace files
