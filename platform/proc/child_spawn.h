#pragma once
// For platform/proc alone: the start of a child as posix_spawn starts one,
// with what posix_spawn cannot do (a change of user, limits) in its steps.

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>

namespace child_spawn {

/// What the child does between its start and its execve, made ready in
/// the parent: the child shares the parent's memory until then.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int input = -1;  // -1: the terminal `input_name` opened
  const char* input_name = nullptr;
  int output = -1;
  int working_dir = -1;
  /// Moved straight to their numbers, `passed` first: neither may be below
  /// its own number (it would be written over on the way).
  int passed = -1;
  int passed_as = -1;
  int reply = -1;
  int reply_as = -1;
  bool confined = false;
  bool switched = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::uint64_t max_file_size = ~std::uint64_t{0};
  unsigned open_files = 0;
  unsigned processes = 0;
  /// Written by the child: the errno of the step that failed, read once it
  /// has exec'd or ended.
  int err = 0;
};

/// Starts the child (its own process, this thread held until its execve);
/// a program that cannot be started is reported here.  The errno of the
/// failed start, or 0.  One child at a time on each thread.
int SpawnChild(ChildPlan& plan, pid_t& pid);

/// Keeps SIGCHLD at its default while any child is there, so the system
/// never reaps one for a program that ignores it; the program's own choice
/// comes back with the last.
class ChildSignalDefault {
 public:
  ChildSignalDefault();
  ~ChildSignalDefault();
  ChildSignalDefault(const ChildSignalDefault&) = delete;
  ChildSignalDefault& operator=(const ChildSignalDefault&) = delete;

 private:
  struct Shared {
    std::mutex mutex;
    int users = 0;
    struct sigaction saved {};
    bool restore = false;
  };
  static Shared& shared();
};

}  // namespace child_spawn
