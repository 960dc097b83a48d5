#pragma once
// The per-file step of the batch: classify the file by its extension, run
// the configured archiver on a ZIP or ARJ archive to extract FILE_ID.DIZ
// (or the program's own reader on the formats it reads, which hands the
// member back in memory), and turn the outcome into a catalog entry or an
// ERROR.LOG line.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "archive/member_index.h"
#include "config/settings.h"
#include "platform/proc/background.h"
#include "platform/proc/confine.h"
#include "platform/proc/scratch_dir.h"

namespace archive {

/// By the text from the last full stop to the end, ASCII case ignored:
/// ".ZIP" and ".ARJ" (`A.B.Zip` too); Library for the endings the
/// program's own reader reads (library_formats.h LibraryFormatOf);
/// everything else, a name without a full stop too, is Other.
ArchiveType ArchiveKind(std::string_view name);

/// The command tails that extract FILE_ID.DIZ of the archive `name`, run as
/// ProcessFile runs them: in the archive's extraction directory, where the
/// archive is a link to the file the archiver is handed.
std::string UnzipTail(std::string_view name);
std::string ArjTail(std::string_view name);

/// Who the archivers of a batch in the current directory run as
/// (platform/proc/confine.h), for its ScratchDirPool; ends the program
/// through FatalError (10, the reason) when NOTEPULL_ARCHIVER_USER names no
/// user, or root.
confine::ArchiverUser BatchArchiverUser();

/// Extracts the file's FILE_ID.DIZ with the archiver of `settings` and
/// records its entry, its default entry (the settings' text) or an
/// ERROR.LOG line; ends the program through FatalError when the archiver
/// cannot be started.
void ProcessFile(std::string_view name, const config::Settings& settings);

/// What a file's turn came to, for the batch's count.
enum class FileResult : std::uint8_t {
  kDescribed,    // its entry from FILE_ID.DIZ
  kDefaultText,  // the default entry
  kFailed,       // a line in ERROR.LOG; the old entry stays
  kNotOpened,    // no regular file that could be read: passed by
};

/// ProcessFile in two steps, so that the archiver can run ahead of the
/// file's turn: the constructor opens the archive, takes its directory from
/// `dirs` and starts the archiver, drawing nothing and changing no file but
/// its own; Finish, at the turn, does the rest, every failure included.  A
/// job destroyed before Finish ends its archiver and empties its directory.
class FileJob {
 public:
  /// `beside_others`: other archivers run at the same time as this one.
  /// `worker`: where the archiver is started; none: now.
  FileJob(std::string_view name, const config::Settings& settings,
          scratch_dir::ScratchDirPool& dirs, bool beside_others = false,
          background::Worker* worker = nullptr);
  ~FileJob();
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;
  /// True when done.  False, with nothing recorded, when the disk ran full
  /// while other archivers ran beside this one (their members may have
  /// taken the space): the file is to be run again alone.
  [[nodiscard]] bool Finish();
  /// True while the archive opened is still the file its name leads to, as
  /// it was opened (not replaced, changed or gone); always true for a file
  /// that is not an archive.  A job that was made ahead of its turn and is
  /// no longer so is made anew, as a run one at a time would open it then.
  bool StillTheFileNamed() const;
  /// The most its archiver may write (member_index.h DizBytesToWrite); 0
  /// when none runs.
  std::uint64_t DizBytesToWrite() const;
  /// After a Finish that returned true: what it did.
  FileResult Result() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Appends "PKUNZIP Error in NAME. Error:" and the message for `code` as one
/// line to ERROR.LOG.
void LogArchiverError(std::uint8_t code, std::string_view name);
/// The message of LogArchiverError for an exit code: its text in
/// ArchiverErrorTable, or "ZIP Error #code. (Not mentioned in the PK(UN)ZIP
/// Documentation" for a code the table does not hold.
std::string ArchiverErrorText(std::uint8_t code);
/// A PKUNZIP exit code and its text.
struct ArchiverErrorEntry {
  std::uint8_t code;
  std::string_view text;
};
/// The codes PKUNZIP documents, with their texts.
std::span<const ArchiverErrorEntry> ArchiverErrorTable();

/// The archiver window: 1-based columns and rows, inclusive, and its
/// attribute.
inline constexpr std::uint8_t kArchiverLeft = 3;
inline constexpr std::uint8_t kArchiverTop = 10;
inline constexpr std::uint8_t kArchiverRight = 77;
inline constexpr std::uint8_t kArchiverBottom = 22;
inline constexpr std::uint8_t kArchiverAttr = 0x7F;

}  // namespace archive
