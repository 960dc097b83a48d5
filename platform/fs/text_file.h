#pragma once
// Text files with the DOS line rules.  Part of files.h, which callers
// include.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/dos.h"
#include "platform/fs/link_rules.h"

namespace files {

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
