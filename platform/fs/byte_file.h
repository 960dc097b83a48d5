#pragma once
// Byte files: untyped, 2048-byte blocks served from a larger buffer.  Part
// of files.h, which callers include.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/dos.h"
#include "platform/fs/link_rules.h"
#include "platform/fs/open_file.h"

namespace files {

/// Access modes of the DOS open call.
enum class Access : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

struct CreateOptions {
  /// Take the name as spelt, without looking for an existing file under
  /// another case: for the program's own scratch files, which it always
  /// makes under the one spelling.  Saves a scan of the directory.
  bool as_spelt = false;
  /// Fail with 80 when the file exists already (never through a link).
  bool exclusive = false;
  /// As in OpenOptions.
  bool give_to_directory_owner = false;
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
  /// The disk space the file takes (less than its size where it has
  /// holes).
  [[nodiscard]] dos::Error AllocatedSize(std::int64_t& bytes);
  /// Cuts the file at the current position.
  [[nodiscard]] dos::Error Truncate();
  /// Writes out what waits in the buffer (a full disk shows here, while
  /// the file is still open).
  [[nodiscard]] dos::Error Flush();
  /// Flushes, then has the host write the file's data to the disk, so that a
  /// rename over another file never puts an unwritten file in its place and
  /// an append is on the disk when it is done; a failure is 101.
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
  /// The open file's host descriptor, to hand it to a child program
  /// (exec.h); -1 when closed.
  int Handle() const;
  /// The open file's identity now (what is written counts once flushed).
  [[nodiscard]] dos::Error Identity(FileIdentity& identity) const;
  /// True while the name it was opened under (a link followed as it was)
  /// still leads to this file: no other file was renamed in meanwhile.
  /// `now`, when given, receives the open file's identity now.
  bool StillUnderItsName(FileIdentity* now = nullptr) const;
  /// The file's identity as it was opened.
  const FileIdentity& OpenedAs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace files
