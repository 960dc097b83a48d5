#pragma once
// Shared test helpers: temporary directories and whole-file reads and
// writes, byte for byte.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_util {

/// The directory for temporary files: $TMPDIR when it is set to an
/// absolute path, else /tmp.
std::string TempRoot();

/// A fresh directory under TempRoot(), removed with everything in it when
/// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

/// A copy of the program `program` in a directory of this process's own
/// under TempRoot() (/tmp when that is too long), its path short whatever
/// the build directory's is: the configuration's archiver slots hold 50
/// characters.  Made once for each
/// program; the directory goes when the process ends.  Throws when the
/// copy cannot be made.
std::string ShortPathCopy(const std::string& program);

/// A FILE_ID.DIZ line as its catalog entry holds it: cut or padded to 40
/// characters, every blank made character 255.
std::string DizSegment(std::string line);

/// The whole file's bytes; "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

/// What a batch printed, with the line of its counts (the one before
/// "Program ended.": "3 described, ..." or "No file matches ...") taken
/// out, for tests about its other lines; when there is no such line,
/// "(no line of counts)" is added, so that a comparison fails.
std::string WithoutCountsLine(const std::string& printed);

/// Console lines as printed: each with an LF.
std::string JoinedLines(const std::vector<std::string>& lines);

/// `text` in single quotes, for a shell command line (no quote inside).
std::string Quoted(const std::string& text);
/// Runs `command` through the shell in `dir`; true when it exited with 0.
bool Sh(const std::string& dir, const std::string& command);

/// Waits until `path` exists (as PathExists sees it), looking every
/// millisecond; false when it still does not after `timeout_ms`.
bool WaitForPath(const std::string& path, int timeout_ms = 60000);

/// Changes the working directory for a scope.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string saved_;
};

/// A forked copy of this process that runs `body` and then ends at once
/// (exit code 0; 1 when `body` throws), for tests that kill a program in
/// the middle of its work.  The destructor kills and reaps it if needed.
class ForkedChild {
 public:
  explicit ForkedChild(const std::function<void()>& body);
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  /// Sends `signal` to the child alone.
  void Signal(int signal);
  /// SIGKILL, then waits for the end.
  void Kill();
  /// Waits for the end; the exit code, or -1 when killed by a signal.
  int Wait();

 private:
  int pid_ = -1;
  int status_ = 0;
};

/// Starts `argv` (argv[0] the path of the program) in `dir` as cron would:
/// no terminal, standard input /dev/null, standard output and error into
/// the file `out`, SIGINT at its default even where the test runner
/// ignores it.  The child ends with 126 when its files or directory cannot
/// be set up, 127 when the program cannot be started.
std::unique_ptr<ForkedChild> StartWithoutTerminal(
    const std::vector<std::string>& argv, const std::string& dir,
    const std::string& out);

/// Children of a killed program end after it (their terminal or pipe
/// goes): while this object lives they are made this process's own, and
/// CollectAll waits for them, so that none still writes in a directory
/// when the next run starts.
class OrphanCollector {
 public:
  OrphanCollector();
  ~OrphanCollector();
  OrphanCollector(const OrphanCollector&) = delete;
  OrphanCollector& operator=(const OrphanCollector&) = delete;
  /// Reaps every child until none is left (20 seconds at most).
  void CollectAll();
};

/// Sleeps for `microseconds`.
void SleepMicroseconds(long microseconds);

/// One member of a ZIP archive made by StoredZip.
struct ZipMember {
  std::string name;
  std::string bytes;
  /// Unix file mode to record (S_IFLNK | 0777 with the target as `bytes`
  /// makes a symbolic link); 0: none, as DOS archivers write it.
  unsigned int unix_mode = 0;
  /// The DOS attribute byte to record (1: read-only).
  unsigned char dos_attributes = 0;
  /// Encrypted (ZipCrypto) with this password when not empty.  Its
  /// 12-byte header is chosen, not random, so that `wrong_password`'s
  /// one-byte check fails, or passes with `wrong_password_passes` (as 1 in
  /// 256 random headers do): the same archive on every run.
  std::string password;
  std::string wrong_password = "NOPASSWORD";
  bool wrong_password_passes = false;
};

/// The bytes of a ZIP archive holding `members` uncompressed ("stored"),
/// as any unzip reads it.
std::string StoredZip(const std::vector<ZipMember>& members);

/// Makes `archive` with zip, its one member `member` holding `bytes`: the
/// member is written in `stage_dir` with the mode `mode`, zipped with
/// `options` and removed again.  True when zip succeeded.
[[nodiscard]] bool MakeZip(
    const std::string& stage_dir, const std::string& archive,
    const std::string& member, const std::string& bytes,
    const std::string& options = "",
    std::filesystem::perms mode = std::filesystem::perms(0644));
/// The same with arj: `archive` of the one member `member`.
[[nodiscard]] bool MakeArj(const std::string& stage_dir,
                           const std::string& archive,
                           const std::string& member, const std::string& bytes);

/// A tmpfs of `bytes` mounted on `dir` for the object's lifetime, in a
/// mount namespace of this process's own (the host never sees it, and it
/// goes with the process).  ok() is false where mounting is refused (not
/// root, no namespaces); error() says why.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& dir, std::size_t bytes,
              std::size_t inodes = 0);  // 0: tmpfs's own limit
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool ok() const { return mounted_; }
  const std::string& error() const { return error_; }
  /// Makes the file system read-only; false when that fails.
  bool MakeReadOnly();
  /// Fills the file system with the file `name` until no byte is left,
  /// then gives `spare` bytes back (rounded down to the 4096-byte pages
  /// tmpfs counts in).
  void Fill(const std::string& name, std::size_t spare = 0);
  /// Uses up the file system's inodes with empty files named `prefix` and
  /// a number, then gives `spare` back.
  void FillInodes(const std::string& prefix, std::size_t spare = 0);

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace testing_util
