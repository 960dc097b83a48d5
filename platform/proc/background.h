#pragma once
// Threads of the program's own that do posted work, in the order posted,
// for the steps of the batch that need no program state: starting a child
// that was prepared, emptying or linking into an extraction directory
// through the descriptor held.  Several pieces of work may run at once, one
// on each thread.  The signals the program handles or is sent are blocked
// on them, so that each arrives on the thread that runs the program.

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
