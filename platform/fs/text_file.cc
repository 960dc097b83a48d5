// Text files on the host, with the DOS line rules.  The buffer serves the
// short lines of the program with no system call each.

#include "platform/fs/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/core/dos_text.h"
#include "platform/fs/open_file.h"

namespace files {
namespace {

constexpr std::size_t kMaxLineLength = 255;

}  // namespace

using host::Buffer;
using host::OpenDosName;
using host::RulesOf;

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
  std::int64_t opened_size = 0;  // input: the size its open found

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
    const ssize_t n = sys::Read(fd, buf.data(), buf.size());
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
    if (sys::WriteAll(fd, data, count) == 0) return dos::kOk;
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

dos::Error TextFile::Size(std::int64_t& size) {
  size = 0;
  if (!IsOpen()) return dos::kFileNotOpen;
  struct stat st;
  if (fstat(impl_->fd, &st) != 0) return dos::kDiskReadError;
  size = st.st_size;
  return dos::kOk;
}

std::int64_t TextFile::OpenedSize() const {
  return IsOpen() ? impl_->opened_size : 0;
}

dos::Error TextFile::Reset(std::string_view name, ReadOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  std::string host_path;
  struct stat st;
  if (dos::Error e = OpenDosName(name, O_RDONLY, RulesOf(options.open), false,
                                 f.fd, host_path, st);
      e != dos::kOk) {
    return e;
  }
  f.Start(Impl::Mode::kInput);
  f.lf_ends_line = options.lf_ends_line;
  f.opened_size = st.st_size;
  return dos::kOk;
}

dos::Error TextFile::ResetIn(int dir_fd, std::string_view name,
                             ReadOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  struct stat st;
  if (dos::Error e = host::OpenRegularIn(dir_fd, name, O_RDONLY,
                                         RulesOf(options.open), f.fd, st);
      e != dos::kOk) {
    return e;
  }
  f.Start(Impl::Mode::kInput);
  f.lf_ends_line = options.lf_ends_line;
  f.opened_size = st.st_size;
  return dos::kOk;
}

dos::Error TextFile::Rewrite(std::string_view name, OpenOptions options) {
  if (IsOpen()) (void)Close();
  Impl& f = *impl_;
  std::string host_path;
  struct stat st;
  if (dos::Error e = OpenDosName(name, O_WRONLY | O_CREAT, RulesOf(options),
                                 true, f.fd, host_path, st);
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
  struct stat opened;
  if (dos::Error e = OpenDosName(name, O_RDWR, RulesOf(options), false, f.fd,
                                 host_path, opened);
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
    ssize_t n = sys::ReadAt(f.fd, tail, want, from);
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
    sys::CloseFd(f.fd);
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
  // An empty view may have no data pointer, which memcpy must not get.
  if (text.empty()) return dos::kOk;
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
  dos::Error c = host::CloseFile(f.fd, wrote);
  f.fd = -1;
  f.mode = Impl::Mode::kClosed;
  return e != dos::kOk ? e : c;
}

}  // namespace files
