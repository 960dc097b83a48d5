#include "report/error_log.h"

#include <string>

#include "platform/core/runtime.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/standard_error.h"

namespace report {

namespace {

// How often a log that another user puts in place meanwhile is taken over
// again before its lines go to standard error.
constexpr int kOpenTries = 3;

// The log the name holds now is another user's that must not be written
// in place (one made under the name since it was taken over or found
// missing).
bool NowAnotherUsers() {
  const file_ops::EntryLook look = file_ops::Look(kErrorLogFile);
  return look.kind != file_ops::EntryLook::Kind::kFile || look.another_users;
}

}  // namespace

bool OpenErrorLog(files::TextFile& log) {
  using Kind = file_ops::EntryLook::Kind;
  // A link is followed only within the directory and to a file of the
  // link's owner: a log linked elsewhere is never appended to nor cut.
  const files::OpenOptions links{.links = files::Links::kSameDirectory,
                                 .give_to_directory_owner = true};
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    const file_ops::EntryLook look = file_ops::Look(kErrorLogFile);
    if (look.kind != Kind::kMissing && look.kind != Kind::kFile) return false;
    // Another user's read-only log is theirs to keep: nothing of the
    // program's goes into it.
    if (look.another_users && look.read_only) return false;
    if (file_ops::TakeOver(kErrorLogFile, kErrorLogCopy) != dos::kOk) {
      return false;
    }
    dos::Error err = log.Append(kErrorLogFile, links);
    // Only a missing log is created; creating over one that could not be
    // opened for another reason would empty it.
    if (err == dos::kFileNotFound) err = log.Rewrite(kErrorLogFile, links);
    if (err != dos::kOk) {
      // Something else put under the name meanwhile.
      if (NowAnotherUsers()) continue;
      runtime::Check(err);
    }
    // What was opened is the program's to write unless a log of another
    // user's came in its place between the look and the open (in a sticky
    // directory nobody else can replace one of the program's).
    if (!NowAnotherUsers()) return true;
    (void)log.Close();  // nothing written
  }
  return false;
}

void WriteErrorLogLine(std::string_view line) {
  files::TextFile log;
  if (!OpenErrorLog(log)) {
    standard_error::WriteLine(line);
    return;
  }
  runtime::Check(log.WriteLn(line));
  runtime::Check(log.Close());
}

}  // namespace report
