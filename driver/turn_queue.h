#pragma once
// The batch's look-ahead: the files in the search's order, each with its
// archiver started ahead of the one shown.  Their output and end wait until
// their turn, and every turn comes in order, as if each archiver ran only
// then.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/extract.h"
#include "catalog/catalog.h"
#include "config/settings.h"
#include "driver/batch_summary.h"
#include "platform/core/dos.h"
#include "platform/fs/search.h"
#include "platform/proc/background.h"
#include "platform/proc/scratch_dir.h"

namespace driver {

/// What each file's turn came to, by its place in the search, so that a
/// file done again counts once, as it ended.
class TurnCounts {
 public:
  enum class Kind : std::uint8_t {
    kNone,  // the batch's own files, and the places not reached
    kDescribed,
    kDefaultText,
    kFailed,
    kNotOpened,
    kTwin,  // the same DOS name as another file's
    kWithEntry,
    kUnwritableName,  // a name no catalog line can hold
  };
  static Kind Of(archive::FileResult result);
  /// `number` is the file's place in the search, from 1.
  void Note(std::size_t number, Kind kind);
  BatchTally Tally() const;

 private:
  std::vector<Kind> kinds_;
};

/// One file of the search, from the moment it joins the queue to its turn.
struct Turn {
  std::string name;
  std::size_t number;
  std::size_t total;
  std::unique_ptr<archive::FileJob> job;  // none for the batch's own files
  // The same DOS name as another file's (search::SearchRec::ambiguous):
  // no job, a line in the log at its turn.
  bool ambiguous = false;
  // Its work is to start anew (once the disk has room for it, or at its
  // turn).
  bool waiting = false;
};

/// The files the search yields, queued with their archivers started ahead
/// (at most `jobs` running at once), taken in order.  It owns the batch's
/// extraction directories and the threads that start the archivers.
class TurnQueue {
 public:
  /// `found`: the search, at its first file when `step` is kOk.
  /// `described`: the names (upper-cased) a batch of new files passes by.
  TurnQueue(search::SearchRec& found, dos::Error step,
            const catalog::NameSet& described, const config::Settings& settings,
            TurnCounts& counts);
  TurnQueue(const TurnQueue&) = delete;
  TurnQueue& operator=(const TurnQueue&) = delete;

  /// Starts the files waiting for room, then takes files from the search
  /// until the queue is full or the disk has no room for one more beside
  /// the others.
  void LookAhead();
  bool Empty() const { return turns_.empty(); }
  /// The next turn, its work started if it waited.
  Turn Next();
  /// The turn's work done: its entry, log line or rerun alone, its count,
  /// and a commit when one is due.
  void Do(Turn& turn);
  /// Makes what was taken ahead agree with what one archiver at a time
  /// would find now (LookAgain in the .cc).
  void LookAgain();
  /// Empties the directories given back, before the catalog's last
  /// commits.
  void EmptyGivenBack() { dirs_.EmptyGivenBack(); }
  /// How the search ended: kPathNotFound when the directory went.
  dos::Error SearchEnd() const { return step_; }

 private:
  void Start(Turn& turn);
  bool RoomFor(std::string_view name) const;
  bool StartWaiting();
  void RunAgainAlone(Turn& turn);
  void Count(const Turn& turn);

  search::SearchRec& found_;
  dos::Error step_;
  const catalog::NameSet& described_;
  const config::Settings& settings_;
  TurnCounts& counts_;
  const std::size_t jobs_;
  // Declared before the turns, whose jobs use the threads and the
  // directories.  None: the batch starts the archivers itself.
  std::unique_ptr<background::Worker> starters_;
  const std::size_t length_;  // the most files queued
  scratch_dir::ScratchDirPool dirs_;
  std::deque<Turn> turns_;
};

}  // namespace driver
