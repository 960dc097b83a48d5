#include "driver/notepull.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/extract.h"
#include "catalog/append_note.h"
#include "catalog/catalog.h"
#include "catalog/catalog_changes.h"
#include "driver/batch_summary.h"
#include "driver/command_line.h"
#include "driver/file_spec.h"
#include "driver/progress.h"
#include "driver/report_on_exit.h"
#include "driver/turn_queue.h"
#include "platform/core/runtime.h"
#include "platform/fs/attributes.h"
#include "platform/fs/dir_lock.h"
#include "platform/fs/dir_tree.h"
#include "platform/fs/drives.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/files.h"
#include "platform/fs/paths.h"
#include "platform/fs/search.h"
#include "platform/proc/scratch_dir.h"
#include "platform/session.h"
#include "platform/tty/bios.h"
#include "platform/tty/console.h"
#include "platform/tty/keyboard.h"
#include "report/error_log.h"
#include "report/fatal.h"
#include "screen/screen.h"
#include "setup/setup_form.h"

namespace driver {

namespace {

constexpr std::array<std::string_view, 12> kUsage = {
    "",
    "",
    "Utility to extract FILE_ID.DIZ descriptions from archive files, and",
    "use them as 4DOS description.",
    "",
    "Syntax: NOTEPULL [/NEW] [/S] <FileSpec>",
    "",
    "Use NOTEPULL /SETUP to change the current setup options.",
    "Use NOTEPULL /NEW <FileSpec> to describe only files without an entry.",
    "Use NOTEPULL /S <FileSpec> to describe every directory below it too.",
    "A directory alone stands for all its files: DIR is DIR\\*.*.",
    "",
};

constexpr attributes::AttributeSet kSearchAttr = attributes::kArchive;
constexpr std::string_view kChangeDirFailed = "Error during ChangeDir/Drive";
constexpr std::string_view kDirectoryGone =
    "Error during the batch: its directory has gone";
// The form is the only place to configure on a terminal; without one, the
// user is told how else.
constexpr std::string_view kConfigureHow =
    "The setup form needs a terminal: run NOTEPULL /SETUP on one, or "
    "configure with notepull-config.";
constexpr std::uint16_t kNoTerminalForSetup = 2;
constexpr auto kLockPoll = std::chrono::milliseconds(100);
// NOTEPULL_LOCK_WAIT that is no number; the wait's end with the directory
// still held (DOS's "Lock violation").
constexpr std::uint16_t kBadLockWait = 2;
constexpr std::uint16_t kLockHeld = 33;
// How often the batch does again the files whose entries another program's
// save took out of the catalog.
constexpr int kRedoRounds = 3;

// The current file's name on the top row, from column 15 to the row's end:
// a name too long for it shows its first part and "...", and blanks (12 at
// least, as many as clear what a longer name before it left) follow it.
// `shown`: the cells of the name shown before, then of this one.
std::string TopRowName(std::string_view name, std::size_t& shown) {
  constexpr std::size_t kCells = 80 - 15 + 1;
  constexpr std::string_view kCut = "...";
  std::string text(name);
  if (text.size() > kCells) {
    text.resize(kCells - kCut.size());
    text += kCut;
  }
  const std::size_t pad =
      std::max<std::size_t>(12, shown > text.size() ? shown - text.size() : 0);
  shown = text.size();
  text.append(std::min(pad, kCells - text.size()), ' ');
  return text;
}

// "--version" is no 8.3 name, so it never names a file the search could
// find.
constexpr std::string_view kVersionRequest = "--version";
constexpr std::string_view kVersionLine = "NOTEPULL " NOTEPULL_VERSION;

// Who holds the directory's lock, as the batch's lines name them:
// "(PID 1234, user bob)", several joined by "; ", a user without a name by
// the number; or that none could be found.
std::string LockHolderText(const std::vector<dir_lock::Holder>& holders) {
  if (holders.empty()) return "(holder not found)";
  std::string text = "(";
  for (const dir_lock::Holder& holder : holders) {
    if (text.size() > 1) text += "; ";
    text += "PID " + std::to_string(holder.pid) + ", " +
            (holder.user.empty() ? "uid " + std::to_string(holder.uid)
                                 : "user " + holder.user);
  }
  return text + ")";
}

// One batch per directory at a time: a second one waits, naming who holds
// the lock, up to NOTEPULL_LOCK_WAIT seconds, then ends having done nothing.
// Root's batch waits only for root or the directory's owner (dir_lock.h).
// The exit handler owns the lock: it is held past the last catalog commit.
struct HeldLock {
  std::shared_ptr<dir_lock::BatchLock> lock;
  runtime::ExitHandlerId at_exit = 0;
  // Given up at the end of the batch's work in the directory, so that a
  // batch over a tree holds one directory's lock at a time.
  void Release() const {
    runtime::RemoveAtExit(at_exit);
    lock->Release();
  }
};

std::uint32_t LockWaitSeconds() {
  std::uint32_t wait_seconds = 0;
  std::string bad_wait;
  if (!dir_lock::WaitSeconds(wait_seconds, bad_wait)) {
    report::FatalErrorOnScreen(kBadLockWait,
                               {std::string(dir_lock::kWaitVariable) +
                                " is not a number of seconds: " + bad_wait});
  }
  return wait_seconds;
}

// Tries `lock` until it is held or passed by, saying once that the batch
// waits; at the deadline the run ends.  Ctrl-Break ends the wait too.
void WaitForLock(dir_lock::BatchLock& lock, std::uint32_t wait_seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  constexpr std::string_view kAnotherBatch =
      "Another NOTEPULL batch works in this directory ";
  bool told = false;
  for (;;) {
    dir_lock::BatchLock::Look look = lock.TryOnce();
    if (look.state == dir_lock::BatchLock::State::kHeld) return;
    const std::string who = LockHolderText(look.holders);
    if (look.state == dir_lock::BatchLock::State::kPassedBy) {
      console::WriteLn("This directory's lock is held " + who +
                       ", by no one this batch waits for: going on without "
                       "it.");
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      report::FatalErrorOnScreen(
          kLockHeld,
          {std::string(kAnotherBatch) + who + ": gave up waiting after " +
           std::to_string(wait_seconds) +
           (wait_seconds == 1 ? " second" : " seconds") + ", nothing done."});
    }
    if (!told) {
      console::WriteLn(std::string(kAnotherBatch) + who + ": waiting.");
      told = true;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        kLockPoll, deadline - now));
    console::CheckBreak();
  }
}

// Under the lock nothing of another run is in use: what a killed run
// left behind goes.
void RemoveLeftOvers() {
  scratch_dir::RemoveLeftOverScratchDirs();
  (void)file_ops::Erase(
      catalog::kCatalogTempFile);  // usually there is none to erase
  catalog::RepairInterruptedAppend();
}

HeldLock LockBatchDirectory() {
  const std::uint32_t wait_seconds = LockWaitSeconds();
  auto lock = std::make_shared<dir_lock::BatchLock>();
  const runtime::ExitHandlerId at_exit =
      runtime::AtExit([lock] { lock->Release(); });
  WaitForLock(*lock, wait_seconds);
  RemoveLeftOvers();
  return {lock, at_exit};
}

// A name of the search's snapshot as text, whatever holds it.
template <typename Name>
std::string_view NameText(const Name& name) {
  if constexpr (requires { name.view(); }) {
    return name.view();
  } else {
    return std::string_view(name);
  }
}

// Into the batch's directory, unless `entered` (a batch over a tree went
// into it by its descriptor).  A directory that is not there is named as
// it was typed, and gets no ERROR.LOG: the log belongs in the directory a
// batch works on, never in the one it was started from.
void EnterBatchDirectory(const std::string& file_spec, bool entered) {
  const std::string dir = DirPart(file_spec);
  const dos::Error r = entered ? dos::kOk : ChangeToDir(dir);
  if (r != 0) {
    report::FatalErrorNotLogged(r, std::string(kChangeDirFailed) + ": " + dir);
  }
}

// Back where the batch started.
void ReturnToStart(std::uint8_t start_drive, const std::string& start_dir) {
  if (SelectDrive(start_drive) != dos::kOk)
    report::FatalError(dos::kDriveNotReady, kChangeDirFailed);
  const dos::Error r = ChangeToDir(start_dir);
  if (r != 0) report::FatalError(r, kChangeDirFailed);
}

// Every file's turn, in the search's order, with the archivers ahead
// started as the queue has room; the work screen shows whose turn it is.
void TakeTurns(TurnQueue& queue) {
  queue.LookAhead();
  std::size_t top_row_shown = 0;  // cells of the name the top row shows
  while (!queue.Empty()) {
    Turn turn = queue.Next();
    if (turn.job)
      screen::WriteAt(15, 1, TopRowName(turn.name, top_row_shown), 0x7F);
    ShowProgress(turn.number, turn.total);
    queue.Do(turn);
    // The batch writes no console line between files: a Ctrl-Break that
    // came meanwhile ends it here, between whole catalog steps.
    console::CheckBreak();
    queue.LookAgain();
    queue.LookAhead();
  }
}

// Another program that saved the catalog from a copy it had read before
// some of the batch's entries (an editor's write-and-rename) took them out
// again: those files are done once more, a few rounds at most.
void RedoLostEntries(const search::SearchRec& found,
                     const config::Settings& settings, TurnCounts& counts) {
  for (int round = 0; round < kRedoRounds; ++round) {
    catalog::CommitCatalog();
    const std::vector<std::string> lost =
        catalog::EntriesLostToOtherWriters(found.Names());
    if (lost.empty()) break;
    // Their places in the search, to count each as it ends now.
    std::unordered_map<std::string_view, std::size_t> numbers;
    for (std::size_t i = 0; i < found.Names().size(); ++i) {
      numbers.emplace(NameText(found.Names()[i]), i + 1);
    }
    for (const std::string& name : lost) {
      // A name that is the same DOS name as another file's now is not done
      // again: the entry is left as the catalog has it.
      bool ambiguous = false;
      if (search::LookAgain(found, name, ambiguous) == dos::kOk && ambiguous) {
        continue;
      }
      {
        // As ProcessFile does it, with what it came to.
        scratch_dir::ScratchDirPool redo_dirs(archive::BatchArchiverUser());
        archive::FileJob job(name, settings, redo_dirs);
        (void)job.Finish();
        const auto place = numbers.find(name);
        if (place != numbers.end()) {
          counts.Note(place->second, TurnCounts::Of(job.Result()));
        }
      }
      console::CheckBreak();
    }
  }
}

// With `new_only`, files that have an entry in the catalog already are
// passed by, and every line of it stays as it is.  `entered`: the batch's
// directory is the current one already (a batch over a tree went into it
// by its descriptor), and stays so at the end.  What each file came to.
BatchTally RunBatch(const std::string& file_spec, bool new_only,
                    const config::Settings& settings, bool entered = false) {
  // Where the batch started, to go back there at the end.
  const std::uint8_t start_drive = drives::GetCurrentDrive();
  const std::string start_dir = CurrentDirOf(start_drive);
  EnterBatchDirectory(file_spec, entered);

  const HeldLock lock = LockBatchDirectory();
  // Before any archiver: a catalog that cannot be one ends the batch here.
  catalog::ReadyCatalogForBatch();
  PaintWorkScreen();
  catalog::StartCatalogGroups();

  search::SearchRec found;
  // The long-name search, as DOS 7's shells had it: every name a DOS or
  // Windows name can be, matched as Windows matches them.
  const dos::Error first = search::FindFirst(NamePart(file_spec), kSearchAttr,
                                             found, search::NameForm::kLong);
  // The names the catalog holds, read once, for a batch of new files only.
  const catalog::NameSet described =
      new_only ? catalog::NamesInCatalog() : catalog::NameSet{};
  TurnCounts counts;
  TurnQueue queue(found, first, described, settings, counts);
  TakeTurns(queue);
  // What the last archives left goes before the catalog's last commits.
  queue.EmptyGivenBack();
  // The directory was removed under the batch: its files were not visited.
  if (first == dos::kOk && queue.SearchEnd() == dos::kPathNotFound) {
    report::FatalError(dos::kPathNotFound, kDirectoryGone);
  }
  RedoLostEntries(found, settings, counts);
  catalog::EndCatalogGroups();

  catalog::HideCatalog();
  lock.Release();
  if (!entered) ReturnToStart(start_drive, start_dir);

  bios::SetVideoMode(3);
  BatchTally tally = counts.Tally();
  // And the names the search passed by, which no DOS name can be.
  tally.unwritable_names += found.Unnameable();
  return tally;
}

// The program's own extraction directories, never a directory of a tree.
constexpr std::string_view kOwnDirectories = "notepull-extract";

std::string_view RefusalText(dir_tree::Refusal refusal) {
  switch (refusal) {
    case dir_tree::Refusal::kNone:
      break;
    case dir_tree::Refusal::kCannotEnter:
      return "no permission to enter it.";
    case dir_tree::Refusal::kCannotWrite:
      return "no permission to write in it.";
    case dir_tree::Refusal::kChanged:
      return "it has gone or was replaced since the tree was read.";
  }
  return {};
}

// What a batch over a tree did: a line for each directory and the total.
struct TreeReport {
  std::vector<std::string> lines;
  BatchTally total;
  std::size_t directories = 0;
  std::size_t passed_by = 0;
};

// Into `dir`, the top of a batch over a tree, and the tree below it listed
// into `tree`; the top's Linux name.
std::string EnterAndList(const std::string& dir, dir_tree::Tree& tree) {
  dos::Error r = ChangeToDir(dir);
  if (r != 0) {
    report::FatalErrorNotLogged(r, std::string(kChangeDirFailed) + ": " + dir);
  }
  std::string top = paths::LinuxFormOf(CurrentDirOf(drives::GetCurrentDrive()));
  r = tree.List(kOwnDirectories);
  if (r != dos::kOk) {
    report::FatalErrorNotLogged(r, std::string(kChangeDirFailed) + ": " + dir);
  }
  return top;
}

// A batch in each directory of `tree` that can be entered, entered by its
// descriptor; one that cannot is named with the reason and passed by: its
// own log cannot take the line, and another directory's log is about that
// directory's files.
TreeReport DescribeTree(dir_tree::Tree& tree, const std::string& top,
                        const std::string& pattern, const CommandLine& line,
                        const config::Settings& settings) {
  const std::vector<dir_tree::Area>& areas = tree.Areas();
  const std::size_t to_describe = static_cast<std::size_t>(
      std::count_if(areas.begin(), areas.end(), [](const dir_tree::Area& a) {
        return a.refusal == dir_tree::Refusal::kNone;
      }));
  TreeReport report;
  report.directories = areas.size();
  std::size_t number = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const dir_tree::Area& area = areas[i];
    const std::string name =
        area.path.empty() ? top
                          : top + (top.ends_with('/') ? "" : "/") + area.path;
    if (area.refusal == dir_tree::Refusal::kNone) ++number;
    const dir_tree::Refusal refusal = tree.Enter(i);
    if (refusal != dir_tree::Refusal::kNone) {
      report.lines.push_back(
          name + ": passed by: " + std::string(RefusalText(refusal)));
      ++report.passed_by;
      continue;
    }
    SetDirectoryProgress(number, to_describe);
    const BatchTally tally =
        RunBatch(pattern, line.new_only, settings, /*entered=*/true);
    report.total += tally;
    report.lines.push_back(name + ": " +
                           (tally.Files() == 0
                                ? "no file matches " + pattern + "."
                                : TallyText(tally)));
  }
  SetDirectoryProgress(0, 0);
  tree.Leave();
  return report;
}

void ReturnTo(std::uint8_t drive, const std::string& dir) {
  if (SelectDrive(drive) != dos::kOk) {
    report::FatalError(dos::kDriveNotReady, kChangeDirFailed);
  }
  const dos::Error r = ChangeToDir(dir);
  if (r != 0) report::FatalError(r, kChangeDirFailed);
}

void PrintTreeReport(const TreeReport& report, const std::string& spec) {
  for (const std::string& text : report.lines) console::WriteLn(text);
  if (report.total.Files() == 0) {
    console::WriteLn("No file matches " + spec +
                     ", in its directory or below.");
    return;
  }
  std::string head = "Total of " + std::to_string(report.directories) +
                     (report.directories == 1 ? " directory" : " directories");
  if (report.passed_by > 0) {
    head += " (" + std::to_string(report.passed_by) + " passed by)";
  }
  console::WriteLn(head + ": " + TallyText(report.total));
}

// A batch in the file specification's directory; with /S one in it and one
// in every directory below it, in the tree's order, each with its own
// catalog, lock, log and extraction directories.  Then what was done.
void RunBatches(const CommandLine& line, const config::Settings& settings) {
  const std::string& spec = line.file_spec;
  if (!line.subdirectories) {
    const BatchTally tally = RunBatch(spec, line.new_only, settings);
    console::WriteLn(tally.Files() == 0 ? "No file matches " + spec + "."
                                        : TallyText(tally));
    return;
  }
  const std::uint8_t start_drive = drives::GetCurrentDrive();
  const std::string start_dir = CurrentDirOf(start_drive);
  dir_tree::Tree tree;
  const std::string top = EnterAndList(DirPart(spec), tree);
  const TreeReport report =
      DescribeTree(tree, top, NamePart(spec), line, settings);
  ReturnTo(start_drive, start_dir);
  PrintTreeReport(report, spec);
}

// Without a terminal nobody can fill in the form (cron, a pipe): the user
// learns which program is missing and how to configure.
[[noreturn]] void TellHowToConfigure(const config::Settings& settings,
                                     bool pkunzip_found, bool arj_found) {
  if (!pkunzip_found) {
    console::WriteLn("PKUNZIP not found: " + settings.pkunzip.str());
  }
  if (!arj_found) {
    console::WriteLn("ARJ not found: " + settings.arj.str());
  }
  report::FatalErrorOnScreen(kNoTerminalForSetup, {kConfigureHow});
}

std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  for (int i = 1; i <= session::ParamCount(); ++i) {
    args.push_back(session::ParamStr(i));
  }
  return args;
}

// The form, for an archiver that is missing or when /SETUP asks for it.
void RunSetup(const config::Settings& settings, bool pkunzip_found,
              bool arj_found) {
  if (!keyboard::KeyboardIsInteractive()) {
    TellHowToConfigure(settings, pkunzip_found, arj_found);
  }
  config::Settings edited = settings;
  std::uint8_t form_result = 0;  // what the form did: not needed here
  setup::SetupForm(edited, form_result);
  bios::SetVideoMode(3);
}

}  // namespace

void PaintWorkScreen() {
  screen::PaintBackdrop();
  screen::DrawBox(1, 78, 8, 22, 0x70);
  screen::DrawBox(15, 64, 3, 5, 0x30);
  screen::WriteAt(20, 5, "", 0x3E);
  screen::ShowStatus("Processing files! Please wait...");
  screen::ShowTitle("Current File:");
}

void NotepullMain(const config::Settings& settings) {
  // The version line alone, for scripts: it ends before the end report is
  // registered, so no "Program ended." follows it.
  if (session::ParamCount() == 1 && session::ParamStr(1) == kVersionRequest) {
    console::WriteLn(kVersionLine);
    return;
  }
  screen::DetectAdapter();
  InstallReportOnExit();

  // The usage text also for the ways people ask for help: DOS's /? and
  // the Unix spellings.  Any other argument that starts with '-' (but
  // --version, above) stays a file specification.
  const std::optional<CommandLine> command = ParseCommandLine(Arguments());
  if (!command) {
    for (std::string_view line : kUsage) console::WriteLn(line);
    return;
  }

  console::ClrScr();
  if (!screen::InDesqview()) {
    bios::SetVideoMode(3);
    screen::LoadScreenFont();
  }

  CommandLine line = *command;
  const bool pkunzip_found = file_ops::FileExists(settings.pkunzip.view());
  const bool arj_found = file_ops::FileExists(settings.arj.view());
  if (!pkunzip_found || !arj_found ||
      catalog::UpCaseName(line.file_spec) == "/SETUP") {
    RunSetup(settings, pkunzip_found, arj_found);
    return;
  }
  line.file_spec = WithDefaultPattern(line.file_spec);
  RunBatches(line, settings);
}

}  // namespace driver
