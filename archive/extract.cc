#include "archive/extract.h"

#include <string>

#include "archive/window_exec.h"
#include "catalog/entry_writer.h"
#include "platform/console.h"
#include "platform/dos_text.h"
#include "platform/exec.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/race_hooks.h"
#include "platform/runtime.h"
#include "platform/scratch_dir.h"
#include "platform/short_string.h"
#include "report/error_log.h"
#include "setup/config.h"

namespace {

/// The status words of the last archiver run; both 0 before each run.
std::uint16_t ExitStatus = 0;
std::uint16_t StartError = 0;

// The archivers' exit codes read as PKUNZIP's, for ZIP and ARJ alike.
struct CodeText {
  std::uint8_t code;
  std::string_view text;
};
constexpr CodeText kArchiverErrors[] = {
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

// PKUNZIP's "file not found" and "error in ZIP file" codes.
constexpr std::uint16_t kZipFileNotFound = 9;
constexpr std::uint16_t kZipNoFilesFound = 11;
constexpr std::uint16_t kZipFileError = 3;
// unzip's warning: something in the archive was odd, extraction went on.
constexpr std::uint16_t kZipWarning = 1;
// ARJ's "no file extracted".
constexpr std::uint16_t kArjWarning = 1;

// A name that begins with '-' would be taken for an option by the
// archiver: it goes as ./NAME, which names the same file.
std::string ArchiveArgument(std::string_view name) {
  std::string arg(name);
  if (!arg.empty() && arg.front() == '-') arg.insert(0, "./");
  return arg;
}

// Runs one archiver in the archiver window; a program that cannot be
// started ends the batch with the whole command line.
void RunArchiver(const std::string& program, const std::string& tail,
                 const ChildSetting& setting) {
  ExitStatus = 0;
  StartError = 0;
  // The program's own Ctrl-Break handling stands aside while the child owns
  // the keyboard.
  console::SetBreakHandling(false);
  ExecInWindow(ShortString<255>::From(program), ShortString<255>::From(tail),
               kArchiverLeft, kArchiverTop, kArchiverRight, kArchiverBottom,
               kArchiverAttr, ExitStatus, StartError, setting);
  console::SetBreakHandling(true);
  // A request from outside to end (SIGTERM, SIGHUP) ended the archiver:
  // the program ends here, before the stopped run is taken for a result.
  console::CheckBreak();
  if (StartError != 0) {
    FatalError(static_cast<std::uint8_t>(StartError & 0xFF),
               Truncated(program + " " + tail));
  }
}

// The member the archivers are asked for, in any letter case: unzip's -C
// matches names ignoring case; Debian's arj matches by case and takes a
// character class for each letter instead.
constexpr std::string_view kZipMember = "FILE_ID.DIZ";
constexpr std::string_view kArjMember =
    "[Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz]";

// The extracted FILE_ID.DIZ in the archive's own extraction directory, in
// whatever case the archive stored it (the exact spelling first).
std::string DizIn(const scratch_dir::ScratchDir& dir) {
  return dir.MemberPath(kDizFile);
}

}  // namespace

ArchiveType ArchiveKind(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return ArchiveType::Other;
  std::string ext;
  for (char c : name.substr(dot)) ext += dos_text::UpCaseAscii(c);
  if (ext == ".ZIP") return ArchiveType::Zip;
  if (ext == ".ARJ") return ArchiveType::Arj;
  return ArchiveType::Other;
}

std::string ArchiverErrorText(std::uint8_t code) {
  for (const CodeText& entry : kArchiverErrors) {
    if (entry.code == code) return std::string(entry.text);
  }
  return "ZIP Error #" + std::to_string(code) +
         ". (Not mentioned in the PK(UN)ZIP Documentation";
}

void LogArchiverError(std::uint8_t code, std::string_view name) {
  files::TextFile log;
  OpenErrorLog(log);
  runtime::Check(
      log.Write("PKUNZIP Error in " + std::string(name) + ". Error:"));
  runtime::Check(log.WriteLn(ArchiverErrorText(code)));
  runtime::Check(log.Close());
}

std::string UnzipTail(std::string_view name) {
  return "-C -o " + ArchiveArgument(name) + " " + std::string(kZipMember);
}

std::string ArjTail(std::string_view name) {
  // -p: the pattern matches the member's whole path, so only a FILE_ID.DIZ
  // at the top counts; -2h: no hard link is made (Debian's arj would link
  // to any path the archive names, and give the target the member's mode).
  return "e -y -p -2h " + ArchiveArgument(name) + " " + std::string(kArjMember);
}

void ProcessFile(std::string_view name) {
  const ArchiveType kind = ArchiveKind(name);
  if (kind == ArchiveType::Other) {
    RecordNoDescription(name);
    return;
  }
  // The archive is opened here, once, and the archiver reads that open
  // file: a rename or a swap in the directory afterwards cannot change what
  // it reads.  A link is followed only to a file of the link's owner; what
  // cannot be opened as a regular file (gone, swapped for a FIFO, a link to
  // another user's file) is passed by.
  files::ByteFile archive;
  if (archive.Open(name, files::Access::kRead,
                   {.links = files::Links::kSameOwner}) != dos::kOk) {
    return;
  }
  // Each archive is extracted into a new directory of its own, the
  // archiver's working directory, removed afterwards with whatever is in
  // it: a left-over or the user's own FILE_ID.DIZ in the directory is never
  // read, overwritten or erased, a read-only or partial member never blocks
  // the next archive, and no member lands anywhere else.  The archive is
  // there under its own name, as a link to the file the archiver is handed.
  scratch_dir::ScratchDir dir;
  runtime::Check(dir.Make());
  runtime::Check(dir.LinkToChildFd(name, exec::kPassedFd));
  const ChildSetting setting{.working_dir = dir.Fd(),
                             .passed_fd = archive.Handle()};
  const std::string diz = DizIn(dir);
  const bool zip = kind == ArchiveType::Zip;
  race_hooks::Reach(race_hooks::Point::kArchiverStarting);
  if (zip) {
    RunArchiver(PkunzipPath().str(), UnzipTail(name), setting);
    // Info-ZIP's unzip also exits with 9 when the archive is there but is
    // no ZIP file (cut short, or something else), where PKUNZIP reports
    // 3.  The archive was opened, so a 9 is that case: logged, and the
    // earlier entry kept.
    if (ExitStatus == kZipFileNotFound) ExitStatus = kZipFileError;
    // unzip's 1 is a warning (leading bytes before the archive, as a
    // self-extracting one has): the member it did extract counts.
    if (ExitStatus == kZipWarning && file_ops::FileExists(diz)) ExitStatus = 0;
  } else {
    RunArchiver(ArjPath().str(), ArjTail(name), setting);
  }
  // A failed run's partial member may fill the disk: it goes before
  // ERROR.LOG or the catalog need the space.
  if (ExitStatus != 0) dir.Remove();
  const bool no_member =
      zip ? ExitStatus == kZipFileNotFound || ExitStatus == kZipNoFilesFound
          : ExitStatus == kArjWarning;
  if (ExitStatus == 0) {
    (void)RecordDizEntry(name, diz);
  } else if (no_member) {
    RecordNoDescription(name);
  } else {
    LogArchiverError(static_cast<std::uint8_t>(ExitStatus & 0xFF), name);
  }
}
