#pragma once
// Who the archivers of a batch run as: an old parser on an uploader's bytes
// gets none of root's power.  Under root, the owner of the batch's directory
// when that is an ordinary user, else `nobody` (or NOTEPULL_ARCHIVER_USER);
// under an ordinary user, that user.  exec.h's Confinement holds them in.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/files.h"

namespace confine {

/// The environment variable that names the archivers' account for a batch
/// run as root: a user name, or a numeric uid.
inline constexpr std::string_view kUserVariable = "NOTEPULL_ARCHIVER_USER";
/// The account taken when the batch's directory is no ordinary user's,
/// with the ids taken when it has no entry.
inline constexpr std::string_view kDefaultUser = "nobody";
inline constexpr std::uint32_t kDefaultUid = 65534;
inline constexpr std::uint32_t kDefaultGid = 65534;
/// The first uid of an ordinary user (Debian's UID_MIN); kDefaultUid is
/// none.
inline constexpr std::uint32_t kFirstOrdinaryUid = 1000;

struct ArchiverUser {
  /// Who the archivers run as (with this one group only, when switched).
  files::UserIds ids;
  /// True when the batch runs as root and the archivers take `ids`; false
  /// when they run as the batch's own user, whose ids these are.
  bool switched = false;
};

/// Who the archivers of a batch in the current directory run as.  False,
/// with `problem` saying why in a line for the user, when
/// NOTEPULL_ARCHIVER_USER names no user, or root (no archiver may run as
/// root).  The variable counts only for a batch run as root.
[[nodiscard]] bool FindArchiverUser(ArchiverUser& user, std::string& problem);

/// The user the program runs as, taken by its archivers unchanged.
ArchiverUser ThisUser();

}  // namespace confine
