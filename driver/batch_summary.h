#pragma once
// What a batch did, counted where each file's outcome is decided, and the
// line that says so at the end (before "Program ended."): for cron's mail
// as much as for the terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace driver {

/// The files of one directory's batch, or of several summed.
struct BatchTally {
  std::size_t described = 0;     // an entry from FILE_ID.DIZ
  std::size_t default_text = 0;  // the default entry
  std::size_t failed = 0;        // a line in ERROR.LOG, the old entry kept
  // Passed by, each for its reason:
  std::size_t same_dos_name = 0;     // another file has the same DOS name
  std::size_t not_opened = 0;        // no regular file the batch could read
  std::size_t unwritable_names = 0;  // a long name no catalog line can hold
  std::size_t with_entry = 0;        // /NEW: an entry in the catalog already

  std::size_t PassedBy() const {
    return same_dos_name + not_opened + unwritable_names + with_entry;
  }
  /// Every file the search found but the batch's own.
  std::size_t Files() const {
    return described + default_text + failed + PassedBy();
  }
  BatchTally& operator+=(const BatchTally& other);
};

/// "12 described, 3 given the default text, 1 failed (see ERROR.LOG),
/// 2 passed by (2 with the same DOS name as another)." The reasons of the
/// files passed by are named when there are any.
std::string TallyText(const BatchTally& tally);

}  // namespace driver
