#include "platform/proc/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/sys.h"

namespace scratch_dir {
namespace {

// Longer than eight characters and without a full stop: no 8.3 name, so
// the directory search never returns it.  (Debian's arj hangs in a
// directory whose name starts with a full stop.)  The archiver runs in it,
// so its name is in no command.  Its end is random, so that no set of
// names made ahead can be the ones a batch needs: notepull-extract-k3x9qa.
constexpr std::string_view kName = "notepull-extract";
constexpr std::string_view kRandomLetters =
    "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomPart = 6;
// Names taken meanwhile are passed by; so many in a row is no chance.
constexpr int kAttempts = 100;

// The mark of the program's own directories, the only ones taken for a
// killed run's left-overs (others may rename any directory to the names):
// 0700 with the sticky bit, which only the owner can set, costs no space
// (an attribute takes an inode's worth on a tmpfs) and changes nothing for
// the archiver, which runs as the directory's owner.
constexpr mode_t kMarkedMode = S_ISVTX | 0700;

// A set-group-ID bit a directory inherits from its parent is no part of
// the mark.
bool Marked(const struct stat& st) {
  return (st.st_mode & 07777 & ~S_ISGID) == kMarkedMode;
}

FileKey KeyOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino)};
}

// A listing of the directory held as `fd`, from its start, through a copy
// of the descriptor (closedir closes the copy); null when none can be had.
// The copy shares the held descriptor's place in the listing, which an
// earlier listing left at its end.
DIR* ListingOf(int fd) {
  int listing = sys::Dup(fd);
  if (listing < 0) return nullptr;
  DIR* d = fdopendir(listing);
  if (d == nullptr) {
    sys::CloseFd(listing);
    return nullptr;
  }
  rewinddir(d);
  return d;
}

// True for a directory with nothing in it.
bool IsEmptyDir(int fd, const struct stat& st) {
  if (st.st_nlink != 2) return false;
  DIR* d = ListingOf(fd);
  if (d == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = readdir(d)) {
    std::string_view child = entry->d_name;
    if (child != "." && child != "..") empty = false;
  }
  closedir(d);
  return empty;
}

// A name the program makes: notepull-extract- and the random part.  The
// names of earlier versions (notepull-extract, notepull-extract-2 ...) are
// `older`: left-overs only of the program's own user, who made them so.
bool IsScratchName(std::string_view name, bool& older) {
  older = false;
  if (!name.starts_with(kName)) return false;
  name.remove_prefix(kName.size());
  if (name.empty()) {
    older = true;
    return true;
  }
  if (name.size() < 2 || name[0] != '-') return false;
  name.remove_prefix(1);
  if (std::all_of(name.begin(), name.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    older = true;
    return true;
  }
  return name.size() == kRandomPart &&
         name.find_first_not_of(kRandomLetters) == std::string_view::npos;
}

// A new name with a random end.
std::string RandomName() {
  std::array<unsigned char, kRandomPart> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = sys::Retry(
        [&] { return getrandom(bytes.data() + got, bytes.size() - got, 0); });
    if (n <= 0)
      break;  // no random source: a name of the clock, still exclusive
    got += static_cast<std::size_t>(n);
  }
  if (got < bytes.size()) {
    std::uint64_t clock = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(clock);
      clock = clock * 6364136223846793005u + 1442695040888963407u;
      b ^= static_cast<unsigned char>(clock >> 56);
    }
  }
  std::string name = std::string(kName) + "-";
  for (unsigned char b : bytes) {
    name += kRandomLetters[b % kRandomLetters.size()];
  }
  return name;
}

// Makes the directory `fd` refers to accessible to its owner: an archive
// may store a directory without permissions.  Through the descriptor, never
// by name.
void OpenUp(int fd) { (void)fchmod(fd, 0700); }

bool RemoveContents(int dir);

// The subdirectory `name` of `dir`, opened to be emptied; one without read
// permission is opened up first, through a path descriptor.
int OpenSubdir(int dir, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
  const int fd = sys::OpenAt(dir, name, kFlags);
  if (fd != -EACCES && fd != -EPERM) return fd;
  int path_fd = sys::OpenAt(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (path_fd >= 0) {
    std::string self = "/proc/self/fd/" + std::to_string(path_fd);
    (void)chmod(self.c_str(), 0700);
    sys::CloseFd(path_fd);
  }
  return sys::OpenAt(dir, name, kFlags);
}

// Removes the subdirectory `name` of `dir` with what it holds: true when
// it is gone.
bool RemoveSubdir(int dir, const std::string& name) {
  if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
    return true;
  }
  int fd = OpenSubdir(dir, name.c_str());
  if (fd < 0) return false;
  OpenUp(fd);
  (void)RemoveContents(fd);
  sys::CloseFd(fd);
  return unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// RemoveContents through `d`, a listing of `dir` read from its start.
bool RemoveListed(int dir, DIR* d) {
  bool all = true;
  std::vector<std::string> subdirs;
  while (const dirent* entry = readdir(d)) {
    std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    if (unlinkat(dir, entry->d_name, 0) == 0 || errno == ENOENT) continue;
    if (errno == EISDIR || errno == EPERM) {
      subdirs.emplace_back(child);
    } else {
      all = false;
    }
  }
  for (const std::string& name : subdirs) {
    if (!RemoveSubdir(dir, name)) all = false;
  }
  return all;
}

// Removes what the directory `dir` holds: files and links by unlinking
// them, directories after what they hold.  True when all of it went.
bool RemoveContents(int dir) {
  DIR* d = ListingOf(dir);
  if (d == nullptr) return false;
  const bool all = RemoveListed(dir, d);
  closedir(d);
  return all;
}

// Removes the directory `name` of `parent`, open as `fd`, with what it
// holds: the name goes only while it still names that directory.
void RemoveHeld(int parent, const std::string& name, int fd) {
  OpenUp(fd);
  (void)RemoveContents(fd);  // what stays keeps the name from going
  struct stat held;
  struct stat named;
  if (fstat(fd, &held) == 0 &&
      fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
    (void)unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  }
}

// Holds the directory just made as `name` in `parent`: its descriptor,
// with `st` filled in, when it is new (ours, empty, none of `in_use`:
// renamed over the new one, two archives would share one), else -1.
int OpenMade(int parent, const std::string& name,
             const std::vector<FileKey>& in_use, struct stat& st) {
  int fd =
      sys::OpenAt(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return -1;
  // (A set-group-ID directory passes its bit on: only the others' bits
  // count.)
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() &&
      (st.st_mode & 0777) == 0700 && IsEmptyDir(fd, st) &&
      std::find(in_use.begin(), in_use.end(), KeyOf(st)) == in_use.end()) {
    return fd;
  }
  sys::CloseFd(fd);
  return -1;
}

// Makes the directory held as `fd` the archivers' own, through the
// descriptor, before any runs in it (they run as that user: confine.h);
// one that cannot be is removed.
dos::Error GiveToArchivers(int parent, const std::string& name, int fd,
                           const confine::ArchiverUser& owner) {
  if (owner.switched && fchown(fd, owner.ids.uid, owner.ids.gid) != 0) {
    const int err = errno;
    RemoveHeld(parent, name, fd);
    return dos::FromErrno(err);
  }
  // Not checked: it only clears a set-group-ID bit inherited from the
  // parent, which the mark leaves aside.
  (void)fchmod(fd, kMarkedMode);
  return dos::kOk;
}

// A name of the program's in the listing, and whether an earlier version
// made it.
struct FoundName {
  std::string name;
  bool older;
};

// The program's names in the directory held as `dir`: none when it cannot
// be listed.
std::vector<FoundName> ScratchNamesIn(int dir) {
  std::vector<FoundName> found;
  DIR* d = ListingOf(dir);
  if (d == nullptr) return found;
  while (const dirent* entry = readdir(d)) {
    bool older = false;
    if (IsScratchName(entry->d_name, older)) {
      found.push_back({entry->d_name, older});
    }
  }
  closedir(d);
  return found;
}

}  // namespace

ScratchDir::ScratchDir() = default;

ScratchDir::~ScratchDir() { Remove(); }

dos::Error ScratchDir::Make(int parent_fd, const std::vector<FileKey>& in_use,
                            const confine::ArchiverUser& owner) {
  Remove();
  // The directory it is made in, its own copy, for its removal after the
  // holder's has gone.
  int parent = sys::Dup(parent_fd);
  if (parent < 0) return dos::FromErrno(-parent);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = RandomName();
    // Marked from the start: a run killed at any moment after this leaves
    // a directory the next run knows for a left-over.
    if (mkdirat(parent, name.c_str(), kMarkedMode) != 0) {
      if (errno == EEXIST) continue;
      const int err = errno;
      sys::CloseFd(parent);
      return dos::FromErrno(err);
    }
    struct stat st;
    int fd = OpenMade(parent, name, in_use, st);
    // Swapped at once for something else: that is not ours to remove.
    if (fd < 0) continue;
    if (const dos::Error e = GiveToArchivers(parent, name, fd, owner);
        e != dos::kOk) {
      sys::CloseFd(fd);
      sys::CloseFd(parent);
      return e;
    }
    parent_ = parent;
    name_ = std::move(name);
    fd_ = fd;
    key_ = KeyOf(st);
    owner_ = owner.ids.uid;
    return dos::kOk;
  }
  sys::CloseFd(parent);
  return dos::kAccessDenied;
}

dos::Error ScratchDir::LinkToChildFd(std::string_view name, int fd_in_child) {
  if (fd_ < 0) return dos::kPathNotFound;
  std::string target = "/proc/self/fd/" + std::to_string(fd_in_child);
  if (symlinkat(target.c_str(), fd_, std::string(name).c_str()) != 0) {
    return dos::FromErrno(errno);
  }
  return dos::kOk;
}

// A listing of the directory kept from one use to the next.
struct ScratchDir::Listing {
  explicit Listing(DIR* d) : dir(d) {}
  ~Listing() { closedir(dir); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  DIR* dir;
};

bool ScratchDir::Empty() {
  if (fd_ < 0) return false;
  // Opened up as OpenUp does, the mark kept.
  (void)fchmod(fd_, kMarkedMode);
  if (listing_) {
    rewinddir(listing_->dir);
  } else if (DIR* d = ListingOf(fd_)) {
    listing_ = std::make_unique<Listing>(d);
  } else {
    return false;
  }
  if (!RemoveListed(fd_, listing_->dir)) return false;
  struct stat st;
  return fstat(fd_, &st) == 0 && st.st_uid == owner_ &&
         (st.st_mode & 0777) == 0700;
}

void ScratchDir::Remove() {
  listing_.reset();
  if (fd_ < 0) return;
  if (parent_ >= 0) RemoveHeld(parent_, name_, fd_);
  sys::CloseFd(fd_);
  sys::CloseFd(parent_);
  name_.clear();
}

ScratchDirPool::~ScratchDirPool() {
  free_.clear();
  sys::CloseFd(parent_fd_);
}

dos::Error ScratchDirPool::MakeNew(ScratchDir& dir) {
  if (parent_fd_ < 0) return parent_error_;
  // Held across the making: a directory another thread has just made is
  // never taken for a new one.
  std::lock_guard<std::mutex> lock(made_mutex_);
  dos::Error e = dir.Make(parent_fd_, made_, owner_);
  if (e == dos::kOk) made_.push_back(dir.Key());
  return e;
}

void ScratchDirPool::Drop(ScratchDir& dir) {
  const FileKey key = dir.Key();
  dir.Remove();
  // Its inode may be the next new directory's.
  std::lock_guard<std::mutex> lock(made_mutex_);
  made_.erase(std::remove(made_.begin(), made_.end(), key), made_.end());
}

dos::Error ScratchDirPool::Take(std::unique_ptr<ScratchDir>& dir) {
  if (parent_fd_ < 0) {
    // On the pool's own thread, before any Ready can need it.
    const int fd = sys::Open(".", O_PATH | O_DIRECTORY);
    parent_error_ = fd < 0 ? dos::FromErrno(-fd) : dos::kOk;
    parent_fd_ = fd < 0 ? -1 : fd;
  }
  if (!free_.empty()) {
    dir = std::move(free_.back());
    free_.pop_back();
    return dos::kOk;
  }
  dir = std::make_unique<ScratchDir>();
  return MakeNew(*dir);
}

dos::Error ScratchDirPool::Ready(ScratchDir& dir) {
  if (dir.given_back_) {
    dir.given_back_ = false;
    if (!dir.Empty()) Drop(dir);
  }
  return dir.Fd() >= 0 ? dos::kOk : MakeNew(dir);
}

void ScratchDirPool::Give(std::unique_ptr<ScratchDir> dir, bool at_once) {
  if (!dir || dir->Fd() < 0) return;
  if (at_once && !dir->Empty()) {
    Drop(*dir);
    return;
  }
  dir->given_back_ = !at_once;
  free_.push_back(std::move(dir));
}

void ScratchDirPool::EmptyGivenBack() {
  std::vector<std::unique_ptr<ScratchDir>> given;
  given.swap(free_);
  for (std::unique_ptr<ScratchDir>& dir : given) {
    if (dir->given_back_) {
      Give(std::move(dir), true);
    } else {
      free_.push_back(std::move(dir));
    }
  }
}

void RemoveLeftOverScratchDirs() {
  // The batch's own directories belong to its archivers' user when that is
  // another (an unknown one here is the batch's to report).
  confine::ArchiverUser archivers;
  std::string problem;
  if (!confine::FindArchiverUser(archivers, problem)) {
    archivers = confine::ThisUser();
  }
  // Listed and removed through one descriptor of the directory.
  int here = sys::Open(".", O_RDONLY | O_DIRECTORY);
  if (here < 0) return;
  for (const FoundName& f : ScratchNamesIn(here)) {
    int fd =
        sys::OpenAt(here, f.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && Marked(st) &&
        (st.st_uid == geteuid() ||
         (!f.older && archivers.switched && st.st_uid == archivers.ids.uid))) {
      RemoveHeld(here, f.name, fd);
    }
    sys::CloseFd(fd);
  }
  sys::CloseFd(here);
}

}  // namespace scratch_dir
