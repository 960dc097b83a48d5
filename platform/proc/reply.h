#pragma once
// One member's bytes a reading child hands back, through a file in memory
// only (no disk, no name) it gets as kReplyFd beside the archive.  A file,
// not a pipe: a child ahead of its turn writes and ends, and the bytes wait
// unread for the turn.  The child's side: LimitToReply, then SendReply.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/dos.h"
#include "platform/proc/exec.h"

namespace reply {

/// The descriptor number of the reply file in the child.
inline constexpr int kReplyFd = exec::kReplyFd;

/// The parent's side: the reply file, made empty, given to the child
/// (exec.h StartedChild::Spawn) and read back once the child has ended.
class ReplyFile {
 public:
  ReplyFile();
  ~ReplyFile();
  ReplyFile(const ReplyFile&) = delete;
  ReplyFile& operator=(const ReplyFile&) = delete;

  /// Makes the file; the DOS error when it cannot (8: no memory, 4: no
  /// descriptor left).
  [[nodiscard]] dos::Error Create();
  /// Its descriptor (-1 before Create), for the child's start.
  int Fd() const { return fd_; }
  /// Reads what the child wrote from the file's start, at most `at_most`
  /// bytes (a reply of more shows as `at_most` of them).
  [[nodiscard]] dos::Error ReadBack(std::size_t at_most, std::string& bytes);

 private:
  int fd_ = -1;
};

/// The path of the program file `name` in the directory of the program's
/// own executable (/proc/self/exe), where the program's helpers are
/// installed; never looked for along PATH.  Just `name` when the program's
/// own file cannot be read.
std::string BesideOwnProgram(std::string_view name);

/// The child's side: writes `bytes` to the reply file; false when it
/// cannot (none given, or a write failed).
[[nodiscard]] bool SendReply(std::string_view bytes);

/// The child's side: reads at most `count` bytes of the archive it was
/// handed (exec.h kPassedFd) from the position `at` (fewer at its end);
/// false on an error.
[[nodiscard]] bool ReadHanded(std::uint64_t at, std::size_t count,
                              std::string& bytes);

/// The child's side, before it parses what it was handed: it may open no
/// other file (the descriptors it has, up to kReplyFd, stay; `spare` more
/// may be opened), and write no file past `max_reply` bytes.  False when a
/// limit cannot be set.
[[nodiscard]] bool LimitToReply(std::uint64_t max_reply, unsigned spare = 0);

}  // namespace reply
