#include "driver/turn_queue.h"

#include <string>
#include <system_error>
#include <utility>

#include "archive/member_index.h"
#include "catalog/catalog.h"
#include "catalog/catalog_changes.h"
#include "catalog/line_scan.h"
#include "platform/fs/disk_space.h"
#include "platform/proc/exec.h"
#include "report/error_log.h"

namespace driver {

namespace {

// The batch's own files are never described: the catalog, its
// temporary copy and the log.
bool IsOwnFile(std::string_view name) {
  std::string upper = catalog::UpCaseName(name);
  return upper == catalog::kCatalogFile || upper == catalog::kCatalogTempFile ||
         upper == report::kErrorLogFile;
}

// A file whose name is the same DOS name as another file's: which of them
// an entry of that name describes cannot be told, so it is left as it is,
// whoever wrote it.
constexpr std::string_view kSameDosName =
    ": another file has the same DOS name; its entry is left as it is.";

void LogSameDosName(std::string_view name) {
  report::WriteErrorLogLine(std::string(name) + std::string(kSameDosName));
}

// With archivers ahead, they are started (their directories emptied, the
// archive linked in, the child made) on threads of their own beside the
// batch, one a slot: a thread stays with its archiver until it ends, so
// that `jobs` of them run at most, whatever turn they wait for.
std::unique_ptr<background::Worker> SlotThreads(std::size_t jobs) {
  if (jobs < 2) return nullptr;
  try {
    return std::make_unique<background::Worker>(static_cast<unsigned>(jobs));
  } catch (const std::system_error&) {
    return nullptr;  // no thread to be had: the batch starts them itself
  }
}

// How many files the queue holds: with slot threads, as many again as
// there are slots beside those that run, ended ones waiting for their
// turns (their output in their pipe or terminal, at most its buffer) and
// ones waiting for a slot; without, each file holds its slot until its
// turn.
std::size_t QueueLength(std::size_t jobs, bool slot_threads) {
  return slot_threads ? 2 * jobs : jobs;
}

// What an archiver may take on the disk beside its FILE_ID.DIZ members'
// bytes, each rounded up to whole blocks: the blocks that index them, a new
// extraction directory; and the files it may make: the directory, the
// archive's link, the member.
constexpr std::uint64_t kSlackBlocks = 8;
constexpr std::uint64_t kFilesPerArchiver = 3;

// True when archivers that may still write `sizes` bytes of FILE_ID.DIZ
// each leave the other users of the disk room: the look-ahead never brings
// the file system to the reserve beyond which only root may write.  A room
// that cannot be told counts as none.
bool RoomForArchivers(const std::vector<std::uint64_t>& sizes) {
  disk_space::Room room;
  if (disk_space::RoomHere(room) != dos::kOk || room.block == 0) return false;
  std::uint64_t bytes = 0;
  for (std::uint64_t size : sizes) {
    bytes += (size + room.block - 1) / room.block * room.block +
             kSlackBlocks * room.block;
  }
  return bytes < room.bytes && sizes.size() * kFilesPerArchiver < room.files;
}

}  // namespace

TurnCounts::Kind TurnCounts::Of(archive::FileResult result) {
  switch (result) {
    case archive::FileResult::kDescribed:
      return Kind::kDescribed;
    case archive::FileResult::kDefaultText:
      return Kind::kDefaultText;
    case archive::FileResult::kFailed:
      return Kind::kFailed;
    case archive::FileResult::kNotOpened:
      break;
  }
  return Kind::kNotOpened;
}

void TurnCounts::Note(std::size_t number, Kind kind) {
  if (number == 0) return;
  if (kinds_.size() < number) kinds_.resize(number, Kind::kNone);
  kinds_[number - 1] = kind;
}

BatchTally TurnCounts::Tally() const {
  BatchTally tally;
  for (Kind kind : kinds_) {
    switch (kind) {
      case Kind::kNone:
        break;
      case Kind::kDescribed:
        ++tally.described;
        break;
      case Kind::kDefaultText:
        ++tally.default_text;
        break;
      case Kind::kFailed:
        ++tally.failed;
        break;
      case Kind::kNotOpened:
        ++tally.not_opened;
        break;
      case Kind::kTwin:
        ++tally.same_dos_name;
        break;
      case Kind::kWithEntry:
        ++tally.with_entry;
        break;
      case Kind::kUnwritableName:
        ++tally.unwritable_names;
        break;
    }
  }
  return tally;
}

TurnQueue::TurnQueue(search::SearchRec& found, dos::Error step,
                     const catalog::NameSet& described,
                     const config::Settings& settings, TurnCounts& counts)
    : found_(found),
      step_(step),
      described_(described),
      settings_(settings),
      counts_(counts),
      jobs_(exec::LookAheadJobs()),
      starters_(SlotThreads(jobs_)),
      length_(QueueLength(jobs_, starters_ != nullptr)),
      // Who the archivers run as, known before any runs.
      dirs_(archive::BatchArchiverUser()) {}

// A file's work starts when it joins the queue (none for the batch's own
// files).
void TurnQueue::Start(Turn& turn) {
  if (!IsOwnFile(turn.name) && !turn.ambiguous) {
    turn.job = std::make_unique<archive::FileJob>(turn.name, settings_, dirs_,
                                                  jobs_ > 1, starters_.get());
  }
}

// An archiver started ahead of its turn, beside those running, must leave
// the disk room for what they all may write (its own size is read as it
// starts: counted at the bound); when it would not, they run one at a
// time until there is.  One alone always runs.
bool TurnQueue::RoomFor(std::string_view name) const {
  std::vector<std::uint64_t> sizes{archive::kMaxDizBytes};
  for (const Turn& ahead : turns_) {
    if (ahead.job) sizes.push_back(ahead.job->DizBytesToWrite());
  }
  return sizes.size() == 1 ||
         archive::ArchiveKind(name) == archive::ArchiveType::Other ||
         RoomForArchivers(sizes);
}

// Those waiting, in their order, as long as the disk has room; false when
// one is left waiting.
bool TurnQueue::StartWaiting() {
  for (Turn& turn : turns_) {
    if (!turn.waiting) continue;
    if (!RoomFor(turn.name)) return false;
    turn.waiting = false;
    Start(turn);
  }
  return true;
}

void TurnQueue::LookAhead() {
  if (!StartWaiting()) return;
  while (turns_.size() < length_ && step_ == dos::kOk) {
    // A name no catalog line can hold (a control character, a double
    // quote, too long) gets no entry: passed by, and counted.
    if (catalog::CatalogNameFit(found_.name.view()) !=
        catalog::NameFit::kFits) {
      counts_.Note(found_.Number(), TurnCounts::Kind::kUnwritableName);
      step_ = search::FindNext(found_);
      continue;
    }
    if (!found_.ambiguous &&
        described_.contains(catalog::UpCaseName(found_.name.view()))) {
      counts_.Note(found_.Number(), TurnCounts::Kind::kWithEntry);
      step_ = search::FindNext(found_);
      continue;
    }
    if (!RoomFor(found_.name.view())) break;
    Turn turn{found_.name.str(), found_.Number(), found_.Total(), nullptr,
              found_.ambiguous};
    Start(turn);
    turns_.push_back(std::move(turn));
    step_ = search::FindNext(found_);
  }
}

Turn TurnQueue::Next() {
  Turn turn = std::move(turns_.front());
  turns_.pop_front();
  if (turn.waiting) Start(turn);  // the disk had no room for it ahead
  return turn;
}

// The disk ran full while archivers ran beside this one: the ones ahead go
// with what they extracted, this file runs again alone, as it would one at
// a time, and those ahead start anew as the disk has room for them.
void TurnQueue::RunAgainAlone(Turn& turn) {
  for (Turn& ahead : turns_) ahead.job.reset();
  turn.job.reset();
  dirs_.EmptyGivenBack();
  turn.job = std::make_unique<archive::FileJob>(turn.name, settings_, dirs_);
  (void)turn.job->Finish();
  for (Turn& ahead : turns_) ahead.waiting = true;
}

void TurnQueue::Count(const Turn& turn) {
  if (turn.job) {
    counts_.Note(turn.number, TurnCounts::Of(turn.job->Result()));
  } else if (turn.ambiguous && !IsOwnFile(turn.name)) {
    counts_.Note(turn.number, TurnCounts::Kind::kTwin);
  }
}

void TurnQueue::Do(Turn& turn) {
  if (turn.ambiguous && !IsOwnFile(turn.name)) LogSameDosName(turn.name);
  if (turn.job && !turn.job->Finish()) RunAgainAlone(turn);
  Count(turn);
  if (turn.job) {
    // Its directory goes back, to be emptied at its next use, or before
    // a commit needs the space what the archives left takes.
    turn.job.reset();
    catalog::CommitCatalogIfDue([&] { dirs_.EmptyGivenBack(); });
  }
}

// One archiver at a time would open the next file's archive now and have
// the search look at the one after it: what was taken ahead is made to
// agree.  A next archive no longer the file its name leads to is opened
// anew; the one after it, gone now, is passed by; the directory gone ends
// the search after the next turn.
void TurnQueue::LookAgain() {
  if (!turns_.empty() && turns_.front().job &&
      !turns_.front().job->StillTheFileNamed()) {
    turns_.front().job.reset();
    turns_.front().waiting = true;
  }
  while (turns_.size() > 1) {
    bool ambiguous = false;
    dos::Error again = search::LookAgain(found_, turns_[1].name, ambiguous);
    if (again == dos::kOk) {
      // A twin of it gone or come back since it was taken: it is done as
      // the search says now.
      if (ambiguous != turns_[1].ambiguous) {
        turns_[1].ambiguous = ambiguous;
        turns_[1].job.reset();
        Start(turns_[1]);
      }
      break;
    }
    if (again == dos::kPathNotFound) {
      step_ = again;
      turns_.resize(1);
      break;
    }
    turns_.erase(turns_.begin() + 1);
  }
}

}  // namespace driver
