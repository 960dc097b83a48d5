#include "platform/proc/background.h"

#include <signal.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace background {

Worker::Worker(unsigned threads) {
  // The threads start with the signals the program handles or is sent
  // blocked: each inherits the mask it is made with.  A fault on one of
  // them (SIGSEGV and the like) still reaches the program's handler.
  sigset_t blocked;
  sigset_t before;
  sigfillset(&blocked);
  for (int fault :
       {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    sigdelset(&blocked, fault);
  }
  pthread_sigmask(SIG_SETMASK, &blocked, &before);
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    try {
      threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // No more threads to be had (the process or user limit): the work
      // goes to fewer, or the caller learns that there are none.
      if (!threads_.empty()) break;
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw;
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Worker::~Worker() { End(); }

void Worker::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  posted_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::future<void> Worker::Post(std::function<void()> work) {
  std::packaged_task<void()> task(std::move(work));
  std::future<void> done = task.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  posted_.notify_one();
  return done;
}

void Worker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    posted_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, and all of it done
    std::packaged_task<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace background
