#pragma once
// DOS paths on the host: drive prefix, `\` or `/` between components, each
// existing component found regardless of ASCII case.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/dos.h"

struct stat;

namespace paths {

/// A DOS path resolved to the host.
struct HostPath {
  std::string path;  // host path, existing components in host spelling
  dos::Error error = dos::kOk;  // 3 when a directory on the way does not exist,
                                // 15 for a drive that does not exist
  bool looked = false;          // ResolvePath's `looked` holds the path's entry
};
/// Resolves a DOS path (drive prefix, `\` or `/`), each existing component
/// found ignoring ASCII case: the exact name, else the first variant in byte
/// order; a missing last one keeps its spelling (with `any_case_last` false
/// no scan for variants).  `looked` gets the path's lstat where resolving
/// read it (HostPath::looked), for an open to use.
HostPath ResolvePath(std::string_view dos_path, bool any_case_last = true,
                     struct stat* looked = nullptr);
/// The DOS form of a host path on drive C: ("C:\" + the path with `\`).
std::string DosFormOf(const std::string& host_path);
/// A path on drive C: as a Linux user types it: "C:\srv\Files" as
/// "/srv/Files", both separators taken.  Any other path (another drive,
/// one without a drive) comes back as it is.
std::string LinuxFormOf(std::string_view dos_path);

}  // namespace paths

// Host path helpers for the rest of platform/ only.
namespace paths::host {

/// `dir` joined with one more component; an empty `dir` is the working
/// directory (the path stays relative).
std::string Join(const std::string& dir, std::string_view name);

/// The name of the entry of `dir` that stands for `name`: `name` itself when
/// it exists, else the first case variant in byte order; unset when none.
std::optional<std::string> FindEntry(const std::string& dir,
                                     std::string_view name);
/// `name` when it exists as spelt; unset otherwise.  `st`, when given,
/// gets its entry (lstat).
std::optional<std::string> FindExactEntry(const std::string& dir,
                                          std::string_view name,
                                          struct stat* st = nullptr);
/// The first entry in byte order of the directory held as `dir_fd` that is
/// `name` in another letter case; unset when there is none.
std::optional<std::string> FindCaseVariantIn(int dir_fd, std::string_view name);

/// The directory part of a host path: "." for a bare name, "/" for the
/// root's entries.
std::string DirectoryOf(const std::string& path);
/// The host path with every link and "." or ".." resolved; unset when a
/// component is missing.
std::optional<std::string> RealPath(const std::string& path);

/// Resolves `name` and reads its entry without following a link (lstat):
/// 2 or 3 when it is not there.
[[nodiscard]] dos::Error Locate(std::string_view name, HostPath& host,
                                struct stat& st);

}  // namespace paths::host
