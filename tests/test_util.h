#pragma once
// Shared test helpers: temporary directories and whole-file reads and
// writes, byte for byte.

#include <functional>
#include <string>

namespace testing_util {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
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

/// The whole file's bytes; "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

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

  /// SIGKILL, then waits for the end.
  void Kill();
  /// Waits for the end; the exit code, or -1 when killed by a signal.
  int Wait();

 private:
  int pid_ = -1;
  int status_ = 0;
};

/// Sleeps for `microseconds`.
void SleepMicroseconds(long microseconds);

}  // namespace testing_util
