#pragma once
// DOS files on the host file system: byte files (untyped, 2048-byte blocks
// served from a larger buffer) and text files with the DOS line rules.
// Erase, rename and replace are in file_ops.h, the attribute byte in
// attributes.h.
//
// Every operation returns a DOS error number (0 = done).  Callers that have a
// plan for a failure test it; the others pass it to runtime::Check, which makes
// it a run-time error at their own place.
//
// Names are DOS paths (see paths.h): drive prefix, `\` or `/`, found
// case-insensitively.  Only regular files are ever opened: a directory, FIFO,
// socket or device fails with 5 and is never waited on.  A file whose owner
// write bit is clear, or whose stored DOS attribute has the read-only bit, is
// read-only: opening it for writing, creating over it, erasing or renaming it
// fails with 5.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos.h"

struct stat;

namespace files {

/// The host buffer behind every open file; 2048-byte blocks are served from
/// it.
inline constexpr std::size_t kFileBufferSize = 64 * 1024;

/// Access modes of the DOS open call.
enum class Access : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

/// What an open does with a symbolic link in the last component.
enum class Links : std::uint8_t {
  /// Followed wherever it points.
  kFollow,
  /// Followed only to a regular file in the same directory (a user may link
  /// `descript.ion` and `DESCRIPT.ION`); any other link is refused (5), so
  /// nothing outside the directory is opened, changed or cut.
  kSameDirectory,
  /// Refused (5).
  kNever,
};

struct OpenOptions {
  Links links = Links::kFollow;
};

struct CreateOptions {
  /// Take the name as spelt, without looking for an existing file under
  /// another case: for the program's own scratch files, which it always
  /// makes under the one spelling.  Saves a scan of the directory.
  bool as_spelt = false;
  /// Fail with 80 when the file exists already (never through a link).
  bool exclusive = false;
};

/// An untyped file: bytes read and written in blocks.
class ByteFile {
 public:
  ByteFile();
  ~ByteFile();  // closes without reporting
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  /// Opens an existing file.
  [[nodiscard]] dos::Error Open(std::string_view name,
                                Access access = Access::kReadWrite,
                                OpenOptions options = OpenOptions());
  /// Creates the file, emptying an existing one; opened for reading and
  /// writing.
  [[nodiscard]] dos::Error Create(std::string_view name,
                                  CreateOptions options = CreateOptions());
  /// Reads up to `count` bytes; `done` falls short only at the end of file.
  [[nodiscard]] dos::Error Read(void* buffer, std::size_t count,
                                std::size_t& done);
  /// Writes all `count` bytes (a full disk is 101).
  [[nodiscard]] dos::Error Write(const void* buffer, std::size_t count);
  [[nodiscard]] dos::Error Seek(std::int64_t offset);
  [[nodiscard]] dos::Error Position(std::int64_t& offset);
  [[nodiscard]] dos::Error Size(std::int64_t& size);
  /// Cuts the file at the current position.
  [[nodiscard]] dos::Error Truncate();
  /// Writes out what waits in the buffer (a full disk shows here, while
  /// the file is still open).
  [[nodiscard]] dos::Error Flush();
  /// Flushes, then has the host write the file's data to the disk, so that a
  /// rename over another file never puts an unwritten file in its place.
  [[nodiscard]] dos::Error Sync();
  bool Eof();
  [[nodiscard]] dos::Error Close();
  bool IsOpen() const;
  /// True when the open file belongs to the user the program runs as: in a
  /// directory others may write to, a file of the program's own making
  /// that anyone else could have put there.
  bool OwnedByThisUser() const;
  /// The host path the file was opened under.
  const std::string& HostPath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// How a text file is read.
struct TextReadOptions {
  OpenOptions open;
  /// A bare LF ends a line too.
  bool lf_ends_line = false;
};

/// A text file: lines end in CR LF; reading ends a line at CR (an LF right
/// after it belongs to that line end), keeps at most 255 characters of a
/// line and skips the rest, and stops at a Ctrl-Z.
class TextFile {
 public:
  using ReadOptions = TextReadOptions;

  TextFile();
  ~TextFile();  // closes without reporting (unwritten output is flushed)
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  /// Opens an existing file for reading.
  [[nodiscard]] dos::Error Reset(std::string_view name,
                                 ReadOptions options = ReadOptions());
  /// Creates the file for writing, emptying an existing one.
  [[nodiscard]] dos::Error Rewrite(std::string_view name,
                                   OpenOptions options = OpenOptions());
  /// Opens an existing file for writing at its end; fails when it is
  /// missing.  When one of the last 128 bytes is a Ctrl-Z, the file is first
  /// cut at the first Ctrl-Z among them.
  [[nodiscard]] dos::Error Append(std::string_view name,
                                  OpenOptions options = OpenOptions());

  /// Reads the next line (without its line end), keeping at most `keep`
  /// of its characters (never more than 255); the rest is skipped.
  [[nodiscard]] dos::Error ReadLine(std::string& line, std::size_t keep = 255);
  /// True at the end of the file or in front of a Ctrl-Z.
  bool Eof();
  [[nodiscard]] dos::Error Write(std::string_view text);
  [[nodiscard]] dos::Error WriteLn(std::string_view text = {});
  [[nodiscard]] dos::Error Close();
  bool IsOpen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace files

// The opening of host files, for the rest of platform/ only.
namespace files::host {

/// Opens a host path that must be a regular file, without ever blocking on a
/// FIFO or device and without taking a controlling terminal.  `flags` are
/// the access and creation flags; creating never goes through a link.  On
/// success `fd` is open and `st` describes it.
[[nodiscard]] dos::Error OpenRegular(const std::string& path, int flags,
                                     Links links, int& fd, struct stat& st);

/// Where a symbolic link at `path` leads when it may be followed under the
/// same-directory rule: the host path of a regular file in the link's own
/// directory.  5 for any other link, 2 for a link to nothing.
[[nodiscard]] dos::Error SameDirectoryTarget(const std::string& path,
                                             std::string& target);

}  // namespace files::host
