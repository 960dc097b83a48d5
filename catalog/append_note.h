#pragma once
// An append is one write over many pages, and a SIGKILL during it leaves
// the text cut at a page: a note beside the catalog says what the append
// is about to do and goes once it is done; the next batch, finding one,
// cuts a partly written text off again.

#include <cstdint>
#include <string>

namespace catalog {

/// The catalog's size before the append, where its text starts (before the
/// size when the append rule cuts at a Ctrl-Z), the size once it is written,
/// and the text itself: the repair cuts only bytes that are the start of
/// that text, never a line another program put after a cut one.  On disk:
/// "BEFORE FROM AFTER" and CR LF, then the text.
struct AppendNote {
  std::int64_t before = 0;
  std::int64_t from = 0;
  std::int64_t after = 0;
  std::string text;
};

/// Best effort: where no note can be made (a directory the user may not
/// write in), the append goes ahead as it would without one.  True when the
/// note is there.
bool WriteAppendNote(const AppendNote& note);
void EraseAppendNote();

/// After a run killed while it appended to the catalog: cuts off the part of
/// the text it wrote, so the catalog holds each entry whole or not at all.
/// Only under the directory's batch lock.
void RepairInterruptedAppend();

}  // namespace catalog
