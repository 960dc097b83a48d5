#pragma once
// An archiver's extraction directory in the batch's directory: made under
// a name no 8.3 search shows and no one can guess ahead, given to the
// archivers' user (confine.h), held open from its making, emptied for the
// next archive and removed with all it holds.  It is reached only through
// that descriptor: others may rename its name and plant a link there.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dos.h"
#include "platform/proc/confine.h"

namespace scratch_dir {

/// A directory's device and inode.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileKey&) const = default;
};

class ScratchDir {
 public:
  ScratchDir();
  /// Removes the directory.
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  /// Makes a new directory (mode 0700, marked as the program's own) in
  /// `parent_fd`, made and removed through a copy of that descriptor.  What
  /// is opened under the name must be empty and none of `in_use`, or
  /// another name is tried.  A root batch's directory is given to `owner`
  /// (fchown through its descriptor), the user its archivers run as.
  [[nodiscard]] dos::Error Make(
      int parent_fd, const std::vector<FileKey>& in_use = {},
      const confine::ArchiverUser& owner = confine::ThisUser());
  /// Its name in the directory it was made in; empty when there is none.
  const std::string& Name() const { return name_; }
  /// The directory held open, for a child to start in; -1 when there is
  /// none.
  int Fd() const { return fd_; }
  /// The directory's device and inode.
  FileKey Key() const { return key_; }
  /// Puts a symbolic link `name` in the directory that leads to the file a
  /// child gets as its descriptor `fd_in_child`: the child opens that file
  /// under the name.
  [[nodiscard]] dos::Error LinkToChildFd(std::string_view name,
                                         int fd_in_child);
  /// Removes all it holds and keeps the directory; true when it is empty
  /// and still the program's own (its owner as made, mode 0700)
  /// afterwards.  What an archiver made in it (device nodes, FIFOs, set-id
  /// files, links) is unlinked, never opened or followed.
  [[nodiscard]] bool Empty();
  /// Removes it and all it holds; links inside are removed, never followed.
  void Remove();

 private:
  std::string name_;
  int fd_ = -1;
  int parent_ = -1;  // O_PATH
  FileKey key_;
  std::uint32_t owner_ = 0;  // its owner's uid, as Make left it
  // Its listing, kept open for each Empty (a directory each time, many
  // calls each).
  struct Listing;
  std::unique_ptr<Listing> listing_;
  // Given back with what an archiver left in it: Ready empties it.
  bool given_back_ = false;
  friend class ScratchDirPool;
};

/// The extraction directories of a batch, each kept for the next archive:
/// one mkdir and one removal a directory for the whole batch.  Those still
/// there go with the pool.  Take, Give and the pool's end belong to one
/// thread; Ready (which may make a directory anew) may run on others at
/// once, each on a directory of its own.
class ScratchDirPool {
 public:
  /// Its directories belong to `owner`, the archivers' user.  They are
  /// made in the current directory of its first Take, held open from then
  /// on: no other thread depends on the current directory.
  explicit ScratchDirPool(
      const confine::ArchiverUser& owner = confine::ThisUser())
      : owner_(owner) {}
  ~ScratchDirPool();
  ScratchDirPool(const ScratchDirPool&) = delete;
  ScratchDirPool& operator=(const ScratchDirPool&) = delete;
  /// Who the archivers that extract into its directories run as.
  const confine::ArchiverUser& Owner() const { return owner_; }
  /// A directory given back, or a new one (Make's errors).  Made Ready
  /// before it is used.
  [[nodiscard]] dos::Error Take(std::unique_ptr<ScratchDir>& dir);
  /// kOk once `dir` is empty: one given back is emptied here, and one that
  /// cannot be is removed and made anew (Make's errors).
  [[nodiscard]] dos::Error Ready(ScratchDir& dir);
  /// Takes `dir` back for the next Take, to be emptied by its Ready; or,
  /// `at_once`, empties it now (what it holds may take space that is needed
  /// next), and removes it if it cannot be.
  void Give(std::unique_ptr<ScratchDir> dir, bool at_once = false);
  /// Empties now every directory given back and not yet emptied: before
  /// work that needs the disk space what they hold takes.
  void EmptyGivenBack();

 private:
  dos::Error MakeNew(ScratchDir& dir);
  // Removes `dir`, which is no longer in use.
  void Drop(ScratchDir& dir);

  confine::ArchiverUser owner_;
  int parent_fd_ = -1;  // where its directories are made, from the first Take
  dos::Error parent_error_ = dos::kOk;
  std::vector<std::unique_ptr<ScratchDir>> free_;
  std::mutex made_mutex_;
  std::vector<FileKey> made_;  // the directories it made that are there
};

/// Removes the scratch directories killed runs left in the current
/// directory: marked ones of this user's, or (under a name made now) of
/// this batch's archivers' user; another user's, or one with only the
/// name, stay.  Only under the directory's lock: then no other run uses one.
void RemoveLeftOverScratchDirs();

}  // namespace scratch_dir
