#include "archive/extract.h"

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "archive/library_formats.h"
#include "archive/member_index.h"
#include "archive/window_exec.h"
#include "catalog/entry_writer.h"
#include "platform/core/dos_text.h"
#include "platform/core/runtime.h"
#include "platform/core/short_string.h"
#include "platform/fs/disk_space.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/files.h"
#include "platform/fs/race_hooks.h"
#include "platform/fs/search.h"
#include "platform/proc/background.h"
#include "platform/proc/confine.h"
#include "platform/proc/exec.h"
#include "platform/proc/reply.h"
#include "platform/proc/scratch_dir.h"
#include "platform/tty/console.h"
#include "report/error_log.h"
#include "report/fatal.h"

namespace archive {

namespace {

// The archivers' exit codes read as PKUNZIP's, for ZIP and ARJ alike.
constexpr ArchiverErrorEntry kArchiverErrors[] = {
    {1, "CRC, -AV or Unknown Compression Scheme."},
    {2, "Error in ZIP File."},
    {3, "Error in ZIP File."},
    {4, "Insufficent Memory."},
    {5, "Insufficent Memory."},
    {6, "Insufficent Memory."},
    {7, "Insufficent Memory."},
    {8, "Insufficent Memory."},
    {9, "File not Found."},
    {11, "No Files found in ZIP."},
    {12, "No files found to add or delete."},
    {13, "ZIP or @LIST file not found."},
    {50, "Disk Full."},
    {51, "Unexpected END-OF-FILE mark in ZIP."},
    {255, "Aborted by User."},
};

// What an archiver run comes to.
enum class Outcome : std::uint8_t {
  kDescribed,  // FILE_ID.DIZ was extracted: its entry
  kNoMember,   // the archive holds none: the default entry
  kFailed,     // logged with a PKUNZIP code; the old entry stays
  kAborted,    // the user's break: logged, then the batch ends as Ctrl-Break
};

struct Verdict {
  Outcome outcome;
  std::uint8_t code = 0;  // the PKUNZIP code logged
  // `code` is the archiver's own number, one PKUNZIP has no word for:
  // logged as "ZIP Error #code", never as PKUNZIP's text for that number.
  bool own_code = false;
  // A failure to write: the disk is looked at before it is called full.
  // Full: "Disk Full."; with room to spare it is the archive's fault, and
  // `code` says what it comes to.
  bool room_matters = false;
};

// PKUNZIP's codes the batch gives itself.
constexpr std::uint8_t kUnknownMethod = 1;  // "CRC, -AV or Unknown ..."
constexpr std::uint8_t kZipFileError = 3;   // "Error in ZIP File."
constexpr std::uint8_t kNoMemory = 4;       // "Insufficent Memory."
constexpr std::uint8_t kFileNotFound = 9;   // "File not Found."
constexpr std::uint8_t kEndOfFile = 51;     // "Unexpected END-OF-FILE ..."
constexpr std::uint8_t kDiskFull = 50;      // "Disk Full."
constexpr std::uint8_t kAbortedByUser = 255;

// The documented exit codes of unzip and arj, each read as the PKUNZIP
// text that says the same; a code of neither table is logged as the
// archiver's own number.  (0, unzip's 1 and a run that extracted less than
// the archive holds are judged in JudgeRun.)
struct ExitMapping {
  ArchiveType kind;
  std::uint8_t exit_code;
  Verdict verdict;
};
constexpr Verdict Failed(std::uint8_t code) { return {Outcome::kFailed, code}; }
constexpr Verdict OwnCode(std::uint8_t code) {
  return {Outcome::kFailed, code, true};
}
// "Disk Full." if the disk is, otherwise `code`.
constexpr Verdict DiskFullOr(std::uint8_t code) {
  return {Outcome::kFailed, code, false, true};
}
constexpr ExitMapping kExitMappings[] = {
    // unzip: 2 and 3 a damaged archive; 9 "not found" of an archive the
    // batch has open: it is no ZIP file; 12 (Debian's) overlapping members,
    // a zip bomb.
    {ArchiveType::Zip, 2, Failed(kZipFileError)},
    {ArchiveType::Zip, 3, Failed(kZipFileError)},
    {ArchiveType::Zip, 4, Failed(kNoMemory)},
    // A password unzip may not ask for (-P): the encrypted member is
    // skipped; 82 with the password given, 5 when it could not ask.
    {ArchiveType::Zip, 5, Failed(kUnknownMethod)},
    {ArchiveType::Zip, 6, Failed(kNoMemory)},
    {ArchiveType::Zip, 7, Failed(kNoMemory)},
    {ArchiveType::Zip, 9, Failed(kZipFileError)},
    // 10: options unzip does not take, the batch's own command line.
    {ArchiveType::Zip, 10, OwnCode(10)},
    {ArchiveType::Zip, 11, {Outcome::kNoMember}},
    {ArchiveType::Zip, 12, Failed(kZipFileError)},
    {ArchiveType::Zip, 50, DiskFullOr(kZipFileError)},
    {ArchiveType::Zip, 51, Failed(kEndOfFile)},
    // 80 and arj's 11: stopped by a signal.  The user's Ctrl-C is judged
    // before; one from outside stopped this run alone: its own number.
    {ArchiveType::Zip, 80, OwnCode(80)},
    // A compression method or encryption unzip does not know (LZMA, PPMd,
    // AES); a wrong password.
    {ArchiveType::Zip, 81, Failed(kUnknownMethod)},
    {ArchiveType::Zip, 82, Failed(kUnknownMethod)},
    // arj: 1 nothing extracted; 3 a CRC error; 4 its security envelope
    // broken (PKUNZIP's -AV); 6 a file it cannot open; 7 parameters it does
    // not take; 9 no ARJ archive; 10 XMS memory; 12 too many chapters.
    {ArchiveType::Arj, 1, {Outcome::kNoMember}},
    {ArchiveType::Arj, 2, Failed(kZipFileError)},
    {ArchiveType::Arj, 3, Failed(kUnknownMethod)},
    {ArchiveType::Arj, 4, Failed(kUnknownMethod)},
    {ArchiveType::Arj, 5, DiskFullOr(kZipFileError)},
    {ArchiveType::Arj, 6, DiskFullOr(kFileNotFound)},
    {ArchiveType::Arj, 7, OwnCode(7)},
    {ArchiveType::Arj, 8, Failed(kNoMemory)},
    {ArchiveType::Arj, 9, Failed(kZipFileError)},
    {ArchiveType::Arj, 10, Failed(kNoMemory)},
    {ArchiveType::Arj, 11, OwnCode(11)},
    {ArchiveType::Arj, 12, Failed(kZipFileError)},
};

// The most the extracted FILE_ID.DIZ members may hold to stay on the disk
// until their directory's next use.
constexpr std::int64_t kMemberKeptLimit = 64 * 1024;

// The size of the FILE_ID.DIZ the archiver left at `diz`, as its open
// found it (the archiver has ended); unset when there is none that the
// batch would read.
std::optional<std::int64_t> ExtractedSize(const files::TextFile& diz) {
  if (!diz.IsOpen()) return std::nullopt;
  return diz.OpenedSize();
}

// The verdict of the archiver's exit code alone, and `extracted` for
// unzip's 1.
Verdict ExitCodeVerdict(ArchiveType kind, std::uint8_t code,
                        const MemberIndex& index,
                        const std::optional<std::int64_t>& extracted) {
  Verdict verdict = code == 0 ? Verdict{Outcome::kDescribed} : OwnCode(code);
  for (const ExitMapping& m : kExitMappings) {
    if (m.kind == kind && m.exit_code == code) verdict = m.verdict;
  }
  // unzip's 1 is a warning (leading bytes before the archive, as a
  // self-extracting one has): the member it did extract counts.  An archive
  // with no member at all is one without a FILE_ID.DIZ.
  if (kind == ArchiveType::Zip && code == 1) {
    verdict = Failed(kUnknownMethod);
    if (extracted) {
      verdict = {Outcome::kDescribed};
    } else if (index.known && index.members == 0) {
      verdict = {Outcome::kNoMember};
    }
  }
  return verdict;
}

// `verdict` held against the archive's directory (`index`) and what the
// archiver left (`extracted`).
Verdict CheckedAgainstIndex(Verdict verdict, std::uint8_t code,
                            const MemberIndex& index,
                            const std::optional<std::int64_t>& extracted) {
  // The archive holds a FILE_ID.DIZ the archiver did not write whole, or
  // not at all (a full disk, no inodes left, a password it does not have,
  // a damaged archive), whatever it said: never an empty or default entry
  // in place of its text.
  if (!index.known || !index.diz) return verdict;
  const bool whole =
      extracted && static_cast<std::uint64_t>(*extracted) == index.diz->size;
  // Encrypted by the archive's own directory: a run that did not end with
  // the member whole and a 0 had no password for it, whatever it said (a
  // wrong password can pass the one-byte check, and then fail as a
  // damaged archive does).
  if (index.diz->encrypted &&
      !(code == 0 && verdict.outcome == Outcome::kDescribed && whole)) {
    return Failed(kUnknownMethod);
  }
  if (verdict.outcome == Outcome::kNoMember) {
    verdict = DiskFullOr(kZipFileError);
  }
  if (verdict.outcome == Outcome::kDescribed && !whole) {
    verdict = DiskFullOr(kZipFileError);
  }
  return verdict;
}

// How the archiver ended (`run`) read against what the archive's own
// directory says (`index`) and what it left (`extracted`).
Verdict JudgeRun(ArchiveType kind, const WindowRun& run,
                 const MemberIndex& index,
                 const std::optional<std::int64_t>& extracted) {
  const std::uint16_t status = run.exit_status;
  // The user typed Ctrl-C to stop the batch (it went to the archiver too,
  // which may have ended before the key reached it).  Only then: a SIGINT
  // or SIGTERM that reached the batch has ended it before this, and one
  // sent to the archiver alone (a watchdog, an administrator) stopped that
  // run, not the batch.
  if (run.break_typed) return {Outcome::kAborted, kAbortedByUser};
  // The archive's directory puts its FILE_ID.DIZ over the bound: no
  // archiver ran.  PKUNZIP has no text for a member too large; the fault
  // is the archive's, as for one whose directory lies about the size.
  if (DizOverBound(index)) return {Outcome::kFailed, kZipFileError};
  // Its file size limit ended the archiver: the archive holds more than
  // its directory says (one that lies, or one not read).  A damaged
  // archive, as above; never a full disk, which would have it run again.
  if (run.file_size_exceeded) return {Outcome::kFailed, kZipFileError};
  if ((status & 0xFF00) != exec::kEndedNormally) {
    return {Outcome::kFailed, 0};  // killed, by SIGINT too: the low byte, 0
  }
  const auto code = static_cast<std::uint8_t>(status & 0xFF);
  return CheckedAgainstIndex(ExitCodeVerdict(kind, code, index, extracted),
                             code, index, extracted);
}

// The room a file system must have beyond what the archiver needed for
// its failure not to be taken for a full disk while other archivers ran
// beside it: more than they may all write and make at once.
constexpr std::uint64_t kRoomBesideOthers = std::uint64_t{64} << 20;
constexpr std::uint64_t kFilesBesideOthers = 256;

// True when `room` holds less than `left` bytes (at least a block) or no
// file more; `beside_others`: less than that and what other archivers may
// have taken meanwhile.
bool NoRoom(const disk_space::Room& room, std::uint64_t left,
            bool beside_others) {
  const std::uint64_t block = room.block != 0 ? room.block : 1;
  std::uint64_t need = (left + block - 1) / block * block;
  if (need < block) need = block;
  std::uint64_t files = 1;
  if (beside_others) {
    need += kRoomBesideOthers;
    files += kFilesBesideOthers;
  }
  return room.bytes < need || room.files < files;
}

// True when the file system of the directory `dir_fd` has no room for
// what the archiver had left to write of FILE_ID.DIZ (NoRoom).  A file
// system that cannot be looked at is full, as the archiver said.
bool DiskFull(int dir_fd, const MemberIndex& index,
              const std::optional<std::int64_t>& extracted,
              bool beside_others) {
  disk_space::Room room;
  if (disk_space::RoomIn(dir_fd, room) != dos::kOk) return true;
  std::uint64_t left = index.known && index.diz ? index.diz->size : 0;
  const std::uint64_t written =
      extracted && *extracted > 0 ? static_cast<std::uint64_t>(*extracted) : 0;
  left = left > written ? left - written : 0;
  return NoRoom(room, left, beside_others);
}

// How the program's own reader ended (`run`), and the size of the reply
// it left: its exit codes are PKUNZIP's already (library_formats.h).
Verdict JudgeReaderRun(const WindowRun& run, std::size_t reply_size) {
  const std::uint16_t status = run.exit_status;
  if (run.break_typed) return {Outcome::kAborted, kAbortedByUser};
  // Its limit on what it writes ended it: more than a member may be.
  if (run.file_size_exceeded) return {Outcome::kFailed, kZipFileError};
  if ((status & 0xFF00) != exec::kEndedNormally) return {Outcome::kFailed, 0};
  const auto code = static_cast<std::uint8_t>(status & 0xFF);
  if (code == kReaderNoMember) return {Outcome::kNoMember};
  if (code != kReaderDescribed) return {Outcome::kFailed, code};
  // A reply over the bound is none the reader would give.
  if (reply_size > kMaxDizBytes) return {Outcome::kFailed, kZipFileError};
  return {Outcome::kDescribed};
}

// A name that begins with '-' would be taken for an option by the
// archiver: it goes as ./NAME, which names the same file.
std::string ArchiveArgument(std::string_view name) {
  std::string arg(name);
  if (!arg.empty() && arg.front() == '-') arg.insert(0, "./");
  return arg;
}

// The member the archivers are asked for, in any letter case: unzip's -C
// matches names ignoring case; Debian's arj matches by case and takes a
// character class for each letter instead.
constexpr std::string_view kZipMember = "FILE_ID.DIZ";
// The password unzip is given in place of asking for one.
constexpr std::string_view kNoPassword = "NOPASSWORD";
constexpr std::string_view kArjMember =
    "[Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz]";

}  // namespace

ArchiveType ArchiveKind(std::string_view name) {
  // A long name's ending is after its last full stop (A.B.ZIP).
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return ArchiveType::Other;
  std::string ext;
  for (char c : name.substr(dot)) ext += dos_text::UpCaseAscii(c);
  if (ext == ".ZIP") return ArchiveType::Zip;
  if (ext == ".ARJ") return ArchiveType::Arj;
  if (LibraryFormatOf(name)) return ArchiveType::Library;
  return ArchiveType::Other;
}

namespace {

// A code PKUNZIP's documentation does not mention.
std::string UnlistedCodeText(std::uint8_t code) {
  return "ZIP Error #" + std::to_string(code) +
         ". (Not mentioned in the PK(UN)ZIP Documentation";
}

void LogVerdict(const Verdict& verdict, std::string_view name) {
  report::WriteErrorLogLine(
      "PKUNZIP Error in " + std::string(name) + ". Error:" +
      (verdict.own_code ? UnlistedCodeText(verdict.code)
                        : ArchiverErrorText(verdict.code)));
}

}  // namespace

std::span<const ArchiverErrorEntry> ArchiverErrorTable() {
  return kArchiverErrors;
}

std::string ArchiverErrorText(std::uint8_t code) {
  for (const ArchiverErrorEntry& entry : ArchiverErrorTable()) {
    if (entry.code == code) return std::string(entry.text);
  }
  return UnlistedCodeText(code);
}

void LogArchiverError(std::uint8_t code, std::string_view name) {
  LogVerdict(Failed(code), name);
}

namespace {

// What a run that described nothing leaves: the default entry when the
// member is not there, the log's line when the run failed, and when the
// user pressed Ctrl-C to stop the batch (the key stopped the archiver
// first), the log's line and the batch's end, as Ctrl-Break ends it
// anywhere else.
void RecordUndescribed(const Verdict& verdict, std::string_view name,
                       std::string_view no_desc_text) {
  switch (verdict.outcome) {
    case Outcome::kDescribed:
      break;
    case Outcome::kNoMember:
      catalog::ReplaceWithDefaultEntry(name, no_desc_text);
      break;
    case Outcome::kFailed:
      LogVerdict(verdict, name);
      break;
    case Outcome::kAborted:
      LogVerdict(verdict, name);
      console::SignalBreak();
      console::CheckBreak();
      break;
  }
}

}  // namespace

std::string UnzipTail(std::string_view name) {
  // -P: a password given, so that unzip never stops to ask for one; an
  // encrypted FILE_ID.DIZ is then skipped (exit code 82).
  return "-C -o -P " + std::string(kNoPassword) + " " + ArchiveArgument(name) +
         " " + std::string(kZipMember);
}

std::string ArjTail(std::string_view name) {
  // -p: the pattern matches the member's whole path, so only a FILE_ID.DIZ
  // at the top counts; -2h: no hard link is made (Debian's arj would link
  // to any path the archive names, and give the target the member's mode).
  return "e -y -p -2h " + ArchiveArgument(name) + " " + std::string(kArjMember);
}

// DOS's error for an environment that cannot be used: the archivers'
// account named there is not one they may run as.
constexpr dos::Error kInvalidEnvironment = 10;

// The largest file an archiver may write (its file size limit): the
// largest FILE_ID.DIZ that is extracted, and a little over, so that a
// member of the bound is written whole and one whose size the archive's
// directory hides ends its archiver (ExecResult::file_size_exceeded).
constexpr std::uint64_t kArchiverFileLimit = kMaxDizBytes + 64 * 1024;

namespace {

// An archiver's start posted to a slot thread: taken up there, or
// cancelled (or made at the file's turn) before it is.
struct AheadStart {
  static constexpr int kPosted = 0;
  static constexpr int kTaken = 1;
  static constexpr int kCancelled = 2;
  std::atomic<int> phase{kPosted};
  std::promise<void> promise;  // set once a taken start is over
  std::future<void> started;
  // True for the one that moves it on from posted.
  bool Claim(int to) {
    int posted = kPosted;
    return phase.compare_exchange_strong(posted, to);
  }
};

}  // namespace

// What a job holds between its start and its turn.
struct FileJob::State {
  std::string name;
  // The archive's name in its extraction directory and on the archiver's
  // command line: a long one goes as its 8.3 alias (MYGAME~1.ZIP), as DOS
  // 7 hands a DOS program a long-name file.  The command tail is split at
  // blanks and holds 126 characters; alone in the directory, the alias
  // needs no other number than 1.
  std::string archiver_name;
  config::Settings settings;
  ArchiveType kind = ArchiveType::Other;
  bool opened = false;  // the archive; otherwise it is passed by
  files::ByteFile archive;
  files::FileIdentity opened_as;  // the archive as it was opened
  scratch_dir::ScratchDirPool* dirs = nullptr;
  std::unique_ptr<scratch_dir::ScratchDir> dir;
  dos::Error dir_error = dos::kOk;
  MemberIndex index;
  std::string program;
  std::string tail;
  std::unique_ptr<exec::StartedChild> archiver;
  dos::Error start_error = dos::kOk;
  // The program's own reader (Library): where it hands the member back.
  reply::ReplyFile reply;
  bool beside_others = false;
  // The archiver's start on a slot thread, when there is one: nothing above
  // is touched here while it is under way.
  std::shared_ptr<AheadStart> ahead;
  bool turn_done = false;                // Finish did the file's turn
  Outcome outcome = Outcome::kNoMember;  // what the turn recorded

  // The directory made ready, the archive's link in it and the archiver's
  // start; what fails counts at the file's turn.
  void StartArchiver(int archive_fd) {
    dir_error = dirs->Ready(*dir);
    // The reader reads only what it is handed: no link to the archive.
    if (dir_error == dos::kOk && kind != ArchiveType::Library) {
      dir_error = dir->LinkToChildFd(archiver_name, exec::kPassedFd);
    }
    if (dir_error != dos::kOk || !archiver) {
      archiver.reset();
      return;
    }
    start_error = archiver->Spawn(dir->Fd(), archive_fd, reply.Fd());
    if (start_error != dos::kOk) archiver.reset();
  }
  // The reader's turn, once it has ended: the member's bytes from the
  // reply file into the entry, never through the disk.
  void FinishReader(const WindowRun& run) {
    std::string text;
    if (run.exit_status == kReaderDescribed) {
      runtime::Check(reply.ReadBack(kMaxDizBytes + 1, text));
    }
    const Verdict verdict = JudgeReaderRun(run, text.size());
    outcome = verdict.outcome;
    if (verdict.outcome == Outcome::kDescribed) {
      catalog::ReplaceWithDizText(text, name);
    } else {
      RecordUndescribed(verdict, name, settings.no_desc_text.view());
    }
  }
  // Waits for the start; what it threw is thrown here.  A start no slot
  // has taken up yet is made here: the file whose turn it is never waits
  // for a slot (those may all be held by archivers that wait for their
  // turns to read them).
  void WaitForStart(int archive_fd) {
    if (!ahead) return;
    if (ahead->Claim(AheadStart::kCancelled)) {
      ahead.reset();
      StartArchiver(archive_fd);
      return;
    }
    ahead->started.get();
    ahead.reset();
  }
  // The archiver ends first; its directory goes back, emptied `at_once` or
  // at its next use.
  void GiveBackDir(bool at_once) {
    archiver.reset();
    if (dir) dirs->Give(std::move(dir), at_once);
  }
  bool OpenArchive(const confine::ArchiverUser& archivers);
  bool TakeDirAndIndex();
  bool PrepareArchiver(const confine::ArchiverUser& archivers);
  void PostStart(background::Worker& worker, int archive_fd);
  bool NoRoomHere() const;
  void RecordDiskFull();
  WindowRun RunInWindow();
  bool FinishArchiver(const WindowRun& run);
  void OpenDiz(files::TextFile& diz) const;
  void Record(const Verdict& verdict, files::TextFile& diz);
  ~State() {
    if (ahead && !ahead->Claim(AheadStart::kCancelled)) ahead->started.wait();
    // What an archiver left that never had its turn goes at once: it may
    // be what filled the disk.
    GiveBackDir(!turn_done);
  }
};

// Opened once, and the archiver reads this open file: a rename or a swap
// afterwards cannot change what it reads.  Root opens it only as the
// archivers' user may: root reads no file for an uploader that the
// uploader could not.  What is not a regular file is passed by.
bool FileJob::State::OpenArchive(const confine::ArchiverUser& archivers) {
  files::OpenOptions open_options{.links = files::Links::kSameOwner};
  if (archivers.switched) open_options.as = archivers.ids;
  if (archive.Open(name, files::Access::kRead, open_options) != dos::kOk) {
    return false;
  }
  opened = true;
  opened_as = archive.OpenedAs();
  return true;
}

// An empty directory of the batch's own, emptied after: a left-over or the
// user's own FILE_ID.DIZ is never read, overwritten or erased, and no
// partial member blocks the next archive.  A failure counts at the file's
// turn, and so does a FILE_ID.DIZ over the bound (no archiver runs).
bool FileJob::State::TakeDirAndIndex() {
  dir_error = dirs->Take(dir);
  if (dir_error != dos::kOk) return false;
  index = ReadMemberIndex(archive, kind);
  return !DizOverBound(index);
}

// The command line and the confinement; false when the reader's reply file
// cannot be made.
bool FileJob::State::PrepareArchiver(const confine::ArchiverUser& archivers) {
  if (kind == ArchiveType::Library) {
    // The program's own reader, beside it; it needs no setting.
    program = reply::BesideOwnProgram(kReaderProgram);
    tail = ReaderTail(*LibraryFormatOf(name), name);
    start_error = reply.Create();
    if (start_error != dos::kOk) return false;
  } else {
    const bool zip = kind == ArchiveType::Zip;
    program = zip ? settings.pkunzip.str() : settings.arj.str();
    archiver_name = search::ShortAlias(name);
    tail = zip ? UnzipTail(archiver_name) : ArjTail(archiver_name);
  }
  // The archiver runs with none of root's power, in a directory of its
  // user's own, and writes no file larger than a FILE_ID.DIZ may be.
  exec::Confinement confinement{.max_file_size = kArchiverFileLimit};
  if (archivers.switched) confinement.as = archivers.ids;
  archiver = PrepareForWindow(ShortString<255>::From(program),
                              ShortString<255>::From(tail), kArchiverLeft,
                              kArchiverTop, kArchiverRight, kArchiverBottom,
                              start_error, confinement);
  return true;
}

// The slot thread runs the archiver's start, then stays with it until it
// ends, so that no more archivers run than there are slots.
void FileJob::State::PostStart(background::Worker& worker, int archive_fd) {
  ahead = std::make_shared<AheadStart>();
  ahead->started = ahead->promise.get_future();
  worker.Post([this, ahead = ahead, archive_fd] {
    if (!ahead->Claim(AheadStart::kTaken)) return;
    exec::ChildEnd end;
    try {
      StartArchiver(archive_fd);
      if (archiver) end = archiver->End();
      ahead->promise.set_value();
    } catch (...) {
      ahead->promise.set_exception(std::current_exception());
    }
    // `this` may be gone from here on.
    end.Wait();
  });
}

FileJob::FileJob(std::string_view name, const config::Settings& settings,
                 scratch_dir::ScratchDirPool& dirs, bool beside_others,
                 background::Worker* worker)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.name = std::string(name);
  s.settings = settings;
  s.dirs = &dirs;
  s.beside_others = beside_others;
  s.kind = ArchiveKind(name);
  if (s.kind == ArchiveType::Other) return;
  const confine::ArchiverUser& archivers = dirs.Owner();
  if (!s.OpenArchive(archivers) || !s.TakeDirAndIndex()) return;
  race_hooks::Reach(race_hooks::Point::kArchiverStarting);
  if (!s.PrepareArchiver(archivers)) return;
  // The rest is system calls on what is held open: on the worker when
  // there is one, so that the batch goes on meanwhile.
  const int archive_fd = s.archive.Handle();
  if (worker) {
    s.PostStart(*worker, archive_fd);
  } else {
    s.StartArchiver(archive_fd);
  }
}

FileJob::~FileJob() = default;

bool FileJob::StillTheFileNamed() const {
  const State& s = *state_;
  if (s.kind == ArchiveType::Other) return true;
  files::FileIdentity now;
  return s.opened && s.archive.StillUnderItsName(&now) && now == s.opened_as;
}

std::uint64_t FileJob::DizBytesToWrite() const {
  const State& s = *state_;
  // The reader writes nothing to the disk.
  if (s.kind == ArchiveType::Other || s.kind == ArchiveType::Library ||
      !s.opened) {
    return 0;
  }
  return archive::DizBytesToWrite(s.index);
}

// The disk has no room here (no inode or block left).
bool FileJob::State::NoRoomHere() const {
  disk_space::Room here;
  return disk_space::RoomHere(here) == dos::kOk &&
         NoRoom(here, 0, beside_others);
}

void FileJob::State::RecordDiskFull() {
  GiveBackDir(true);
  LogVerdict(Failed(kDiskFull), name);
  outcome = Outcome::kFailed;
  turn_done = true;
}

// The program's own Ctrl-Break handling stands aside while the child owns
// the keyboard.
WindowRun FileJob::State::RunInWindow() {
  WindowRun run;
  console::SetBreakHandling(false);
  if (archiver) {
    run = FinishInWindow(*archiver, kArchiverLeft, kArchiverTop, kArchiverRight,
                         kArchiverBottom, kArchiverAttr);
    archiver.reset();
  }
  console::SetBreakHandling(true);
  return run;
}

// FILE_ID.DIZ is opened once, for its size and then its lines, and only
// when the archivers' user may read it: an archiver made to rename another
// user's private file in as FILE_ID.DIZ publishes nothing.
void FileJob::State::OpenDiz(files::TextFile& diz) const {
  const confine::ArchiverUser& archivers = dirs->Owner();
  (void)catalog::OpenDizIn(
      dir->Fd(), diz,  // none: judged by its size unknown
      archivers.switched ? std::optional(archivers.ids) : std::nullopt);
}

// The archiver's turn, once it has ended; false as Finish's.
bool FileJob::State::FinishArchiver(const WindowRun& run) {
  files::TextFile diz;
  OpenDiz(diz);
  const std::optional<std::int64_t> extracted = ExtractedSize(diz);
  Verdict verdict = JudgeRun(kind, run, index, extracted);
  if (verdict.room_matters) {
    const bool full = DiskFull(dir->Fd(), index, extracted, beside_others);
    // The disk ran full, or may have, while other archivers ran beside
    // this one: alone it might not have.  Nothing is recorded; the caller
    // runs it again alone.
    if (full && beside_others) return false;
    if (full) verdict = Failed(kDiskFull);
  }
  Record(verdict, diz);
  turn_done = true;
  return true;
}

// The entry or the log's line of the archiver's run.
void FileJob::State::Record(const Verdict& verdict, files::TextFile& diz) {
  const std::string_view no_desc_text = settings.no_desc_text.view();
  // A failed run's partial member may fill the disk: it goes before
  // ERROR.LOG or the catalog need the space.
  if (verdict.outcome != Outcome::kDescribed) {
    (void)diz.Close();  // read only; its blocks go once it is closed
    GiveBackDir(true);
  }
  outcome = verdict.outcome == Outcome::kDescribed && !diz.IsOpen()
                ? Outcome::kNoMember
                : verdict.outcome;
  if (verdict.outcome != Outcome::kDescribed) {
    RecordUndescribed(verdict, name, no_desc_text);
  } else if (!diz.IsOpen()) {
    // Not there as a regular file of one name (the archiver said it
    // extracted it; a link in its place): the default entry.
    catalog::ReplaceWithDefaultEntry(name, no_desc_text);
  } else {
    catalog::ReplaceWithDizEntry(diz, name);
    runtime::Check(diz.Close());
    // Members of a size that matters on a nearly full disk (or of a size
    // not known) do not wait for the directory's next use.
    if (!index.known || index.diz_bytes > kMemberKeptLimit) GiveBackDir(true);
  }
}

bool FileJob::Finish() {
  State& s = *state_;
  if (s.kind == ArchiveType::Other) {
    catalog::ReplaceWithDefaultEntry(s.name, s.settings.no_desc_text.view());
    return true;
  }
  if (!s.opened) return true;
  s.WaitForStart(s.archive.Handle());
  // The extraction directory or the archive's link in it could not be
  // made, and the disk is full: the file is one the disk is too full for,
  // as an archiver's would be, and the batch goes on.  Otherwise the batch
  // cannot work here.
  if (s.dir_error != dos::kOk && s.NoRoomHere()) {
    if (s.beside_others) return false;
    s.RecordDiskFull();
    return true;
  }
  runtime::Check(s.dir_error);
  const WindowRun run = s.RunInWindow();
  // A request from outside to end (SIGTERM, SIGHUP) ended the archiver:
  // the program ends here, before the stopped run is taken for a result.
  console::CheckBreak();
  // A program that cannot be started ends the batch with the whole
  // command line.
  if (s.start_error != dos::kOk) {
    report::FatalError(s.start_error & 0xFF,
                       Truncated(s.program + " " + s.tail));
  }
  if (s.kind == ArchiveType::Library) {
    s.FinishReader(run);
    s.turn_done = true;
    return true;
  }
  return s.FinishArchiver(run);
}

FileResult FileJob::Result() const {
  const State& s = *state_;
  if (s.kind == ArchiveType::Other) return FileResult::kDefaultText;
  if (!s.opened) return FileResult::kNotOpened;
  switch (s.outcome) {
    case Outcome::kDescribed:
      return FileResult::kDescribed;
    case Outcome::kNoMember:
      return FileResult::kDefaultText;
    case Outcome::kFailed:
    case Outcome::kAborted:
      break;
  }
  return FileResult::kFailed;
}

confine::ArchiverUser BatchArchiverUser() {
  confine::ArchiverUser user;
  std::string problem;
  if (!confine::FindArchiverUser(user, problem)) {
    report::FatalError(kInvalidEnvironment, problem);
  }
  return user;
}

void ProcessFile(std::string_view name, const config::Settings& settings) {
  scratch_dir::ScratchDirPool dirs(BatchArchiverUser());
  (void)FileJob(name, settings, dirs).Finish();
}

}  // namespace archive
