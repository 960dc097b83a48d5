#include "platform/proc/background.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

namespace {

// Work posted runs on the worker's threads, which take no signal the
// program handles, and what it throws reaches whoever waits for it.
TEST(WorkerTest, RunsWorkWithSignalsBlockedAndHandsOnWhatItThrew) {
  background::Worker worker(3);
  std::atomic<int> ran{0};
  std::atomic<int> unblocked{0};
  std::vector<std::future<void>> done;
  done.reserve(20);
  for (int i = 0; i < 20; ++i) {
    done.push_back(worker.Post([&] {
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
        if (!sigismember(&mask, sig)) ++unblocked;
      }
      ++ran;
    }));
  }
  std::future<void> failed =
      worker.Post([] { throw std::runtime_error("from the worker"); });
  for (std::future<void>& f : done) f.get();
  EXPECT_EQ(ran, 20);
  EXPECT_EQ(unblocked, 0);
  EXPECT_THROW(failed.get(), std::runtime_error);
  // The thread that made the worker keeps its own mask.
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGTERM));
}

// The worker's end does what was posted first.
TEST(WorkerTest, EndsOnlyOnceAllPostedWorkHasRun) {
  std::atomic<int> ran{0};
  {
    background::Worker worker(2);
    for (int i = 0; i < 50; ++i) (void)worker.Post([&] { ++ran; });
  }
  EXPECT_EQ(ran, 50);
}

}  // namespace
