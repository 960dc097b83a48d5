#pragma once
// Threads that do posted work in the order posted, for the batch's steps
// that need no program state (a prepared child's start, an extraction
// directory emptied or linked into by its descriptor), one piece a thread
// at a time.  Signals are blocked on them but faults: each arrives on the
// thread that runs the program.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace background {

class Worker {
 public:
  /// As many threads as can be made, up to `threads`; throws
  /// std::system_error when not even one can.
  explicit Worker(unsigned threads = 1);
  /// Does everything posted, then ends the threads.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  /// Runs `work` once everything posted before it has begun.  The future
  /// is ready once it has run, and hands on what it threw.
  std::future<void> Post(std::function<void()> work);

 private:
  void Run();
  void End();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::packaged_task<void()>> queue_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace background
