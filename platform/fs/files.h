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
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/dos.h"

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
  /// Followed only to a file that belongs to the link's owner too, and is
  /// not a link itself: a link one user plants never leads the program to
  /// another user's file.  Any other link is refused (5).
  kSameOwner,
  /// As kSameOwner, and only to a file in the link's own directory (a user
  /// may link `descript.ion` and `DESCRIPT.ION`), so nothing outside the
  /// directory is opened, changed or cut.
  kSameDirectory,
  /// Refused (5).
  kNever,
};

/// A user and the one group that user has, for an open done on that
/// user's behalf (OpenOptions::as).
struct UserIds {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  bool operator==(const UserIds&) const = default;
};

struct OpenOptions {
  Links links = Links::kFollow;
  /// Refuse (5) a file with a second name (a hard link) for reading too:
  /// one that an archive or another user could have linked to a file
  /// elsewhere.  A file opened for writing must always have one name.
  bool single_link = false;
  /// A file created in a directory of another user's belongs to the
  /// directory's owner and group from the moment it has its name, where
  /// the program may give it away (as root): the owner's own later runs
  /// can change it.
  bool give_to_directory_owner = false;
  /// For reading only, by a program run as root: the file is opened, the
  /// rules above kept, only when `as` (its uid and gid, no supplementary
  /// group) may read it too, so that root never reads for someone a file
  /// that one could not.  The kernel judges it on the file itself (the
  /// file opened is opened again under `as`'s file system identity), as it
  /// judges a child that opens the file through its descriptor; the
  /// directories on the way are root's to pass.  Otherwise 5.  Without
  /// root, and for uid 0, nothing more is checked.
  std::optional<UserIds> as;
};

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

/// Which file a name held at one moment, and in what state: another
/// program's save (a new file renamed in) or write shows as a difference.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t changed_ns = 0;  // the change time
  bool operator==(const FileIdentity&) const = default;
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
  /// Opens the entry `name` of the directory held open as `dir_fd` for
  /// reading, by the rules of Reset: through the descriptor, never by the
  /// directory's name; in any letter case, the exact spelling first, then
  /// the first case variant in byte order.
  [[nodiscard]] dos::Error ResetIn(int dir_fd, std::string_view name,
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
  /// The size of the open file in bytes.
  [[nodiscard]] dos::Error Size(std::int64_t& size);
  /// Its size as the open for reading found it, with no further look.
  std::int64_t OpenedSize() const;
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

/// What an open of a host entry accepts.
struct OpenRules {
  Links links = Links::kFollow;
  bool single_link = false;
  bool give_to_directory_owner = false;
  /// A directory is opened too (otherwise refused with 5).
  bool directories = false;
  /// As in OpenOptions.
  std::optional<UserIds> as;
};

/// A host path split into its directory, held open where it is not the
/// working directory, and the name of the entry in it.  Every call on the
/// entry goes through the directory held: a rename of anything on the way
/// meanwhile cannot make it another entry.
struct DirEntry {
  DirEntry() = default;
  ~DirEntry();
  DirEntry(const DirEntry&) = delete;
  DirEntry& operator=(const DirEntry&) = delete;
  /// The directory for the *at calls.
  int Dir() const;
  int dir_fd = -1;
  bool borrowed = false;  // `dir_fd` is another's, left open
  std::string dir;        // host path of the directory; "." for the working one
  std::string name;       // the entry's name in it
};
[[nodiscard]] dos::Error OpenDirectoryOf(const std::string& path,
                                         DirEntry& entry);

/// The name in its own directory that the symbolic link `link` leads to,
/// when it leads to an entry of that directory; 5 for a link that leads
/// anywhere else, 2 for a link whose directory part is missing.
[[nodiscard]] dos::Error SameDirectoryTarget(const DirEntry& link,
                                             std::string& name);

/// Opens a host path without ever blocking on a FIFO or device and without
/// taking a controlling terminal, a symbolic link in the last component
/// followed under `rules.links`.  `flags` are the access and creation flags;
/// creating never goes through a link, and a file created new is made
/// exclusively.  What is opened is checked on its descriptor: a regular file
/// (or directory, where asked for), one name only when written to or where
/// asked for, not read-only when written to.  On success `fd` is open and
/// `st` describes it.
/// `opened_name`, when given, gets the name in the directory that the file
/// was opened under: the entry's own, or the one a kSameDirectory link
/// names.  `looked`, when given, is the entry just read without following a
/// link (paths::ResolvePath's look), taken for the first look.
[[nodiscard]] dos::Error OpenEntry(const std::string& path, int flags,
                                   const OpenRules& rules, int& fd,
                                   struct stat& st,
                                   std::string* opened_name = nullptr,
                                   const struct stat* looked = nullptr);
/// The identity of the file `st` describes.
FileIdentity IdentityOf(const struct stat& st);

/// OpenEntry for a regular file only.
[[nodiscard]] dos::Error OpenRegular(const std::string& path, int flags,
                                     const OpenRules& rules, int& fd,
                                     struct stat& st,
                                     std::string* opened_name = nullptr,
                                     const struct stat* looked = nullptr);
/// OpenRegular for the entry `name` of the directory held as `dir_fd`, in
/// any letter case (TextFile::ResetIn).
[[nodiscard]] dos::Error OpenRegularIn(int dir_fd, std::string_view name,
                                       int flags, const OpenRules& rules,
                                       int& fd, struct stat& st);

}  // namespace files::host
