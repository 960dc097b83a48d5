#include "platform/core/sys.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_util.h"

namespace {

std::atomic<int> g_interruptions{0};

void CountInterruption(int) { g_interruptions.fetch_add(1); }

// SIGUSR2 with a handler and no SA_RESTART, so that a blocked call on the
// thread it reaches fails with EINTR; `then` runs on a second thread once
// the signal has reached the calling thread three times while `blocked`
// runs there.
class InterruptedCall {
 public:
  InterruptedCall() {
    struct sigaction action {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR2, &action, &saved_);
  }
  ~InterruptedCall() { sigaction(SIGUSR2, &saved_, nullptr); }

  void Run(const std::function<void()>& blocked,
           const std::function<void()>& then) {
    g_interruptions = 0;
    const pthread_t caller = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
      while (g_interruptions.load() < 3) {
        pthread_kill(caller, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      then();
      // A call that stays blocked is let go, so the test fails, not hangs.
      for (int i = 0; i < 2000 && !done.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    blocked();
    done = true;
    interrupter.join();
  }

 private:
  struct sigaction saved_ {};
};

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
};

TEST(SysTest, RetryCallsAgainOnlyWhileInterrupted) {
  struct Case {
    int interruptions;
    int final_errno;  // 0: the call then succeeds with 7
    long want;
  };
  const Case cases[] = {{0, 0, 7},
                        {1, 0, 7},
                        {5, 0, 7},
                        {0, ENOENT, -ENOENT},
                        {2, EACCES, -EACCES}};
  for (const Case& c : cases) {
    int calls = 0;
    long got = sys::Retry([&]() -> long {
      ++calls;
      if (calls <= c.interruptions) {
        errno = EINTR;
        return -1;
      }
      if (c.final_errno != 0) {
        errno = c.final_errno;
        return -1;
      }
      return 7;
    });
    EXPECT_EQ(got, c.want) << c.interruptions << " interruptions";
    EXPECT_EQ(calls, c.interruptions + 1);
  }
}

TEST(SysTest, AnInterruptedReadIsReadAgain) {
  InterruptedCall interrupted;
  {
    // The trial itself: a bare read does fail with EINTR here.
    Pipe p;
    ssize_t raw = 0;
    int raw_errno = 0;
    char byte = 0;
    interrupted.Run(
        [&] {
          raw = read(p.fds[0], &byte, 1);
          raw_errno = errno;
        },
        [&] { (void)!write(p.fds[1], "x", 1); });
    ASSERT_EQ(raw, -1);
    ASSERT_EQ(raw_errno, EINTR);
  }
  Pipe p;
  ssize_t got = 0;
  char byte = 0;
  interrupted.Run([&] { got = sys::Read(p.fds[0], &byte, 1); },
                  [&] { (void)!write(p.fds[1], "x", 1); });
  EXPECT_EQ(got, 1);
  EXPECT_EQ(byte, 'x');
  EXPECT_GE(g_interruptions.load(), 3);
}

TEST(SysTest, AnInterruptedOpenOfAFifoIsOpenedAgain) {
  testing_util::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  InterruptedCall interrupted;
  int fd = -1;
  int writer = -1;
  interrupted.Run([&] { fd = sys::Open(fifo.c_str(), O_RDONLY); },
                  [&] { writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC); });
  EXPECT_GE(fd, 0);
  sys::CloseFd(fd);
  sys::CloseFd(writer);
}

TEST(SysTest, AnInterruptedWriteWritesEveryByte) {
  Pipe p;
  const std::string data(1 << 20, 'd');
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = sys::Read(p.fds[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.size() % (64 * 1024) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  InterruptedCall interrupted;
  int result = -1;
  interrupted.Run(
      [&] { result = sys::WriteAll(p.fds[1], data.data(), data.size()); },
      [] {});
  sys::CloseFd(p.fds[1]);
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST(SysTest, EveryOpenIsCloseOnExec) {
  testing_util::TempDir dir;
  const std::string file = dir / "file";
  struct Case {
    const char* what;
    std::function<int()> open;
  };
  const int dir_fd = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  const Case cases[] = {
      {"create",
       [&] { return sys::Open(file.c_str(), O_WRONLY | O_CREAT, 0600); }},
      {"read", [&] { return sys::Open(file.c_str(), O_RDONLY); }},
      {"directory",
       [&] { return sys::Open(dir.path().c_str(), O_PATH | O_DIRECTORY); }},
      {"at", [&] { return sys::OpenAt(dir_fd, "file", O_RDWR); }},
      {"at, create",
       [&] {
         return sys::OpenAt(dir_fd, "new", O_RDWR | O_CREAT | O_EXCL, 0600);
       }},
  };
  for (const Case& c : cases) {
    int fd = c.open();
    ASSERT_GE(fd, 0) << c.what;
    int copy = sys::Dup(fd, 3);
    ASSERT_GE(copy, 3) << c.what;
    EXPECT_NE(fcntl(copy, F_GETFD) & FD_CLOEXEC, 0) << c.what << ", its copy";
    sys::CloseFd(copy);
    ASSERT_GE(fd, 0) << c.what;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.what;
    EXPECT_EQ(sys::Close(fd), 0) << c.what;
  }
  close(dir_fd);
}

TEST(SysTest, FailuresAreMinusErrno) {
  testing_util::TempDir dir;
  EXPECT_EQ(sys::Open((dir / "missing").c_str(), O_RDONLY), -ENOENT);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(sys::OpenAt(-1, "relative", O_RDONLY), -EBADF);
  EXPECT_EQ(sys::Close(-1), -EBADF);
  char byte;
  EXPECT_EQ(sys::Read(-1, &byte, 1), -EBADF);
  EXPECT_EQ(sys::WriteAll(-1, "x", 1), -EBADF);
  int fd = -1;
  sys::CloseFd(fd);  // closed already: nothing
  EXPECT_EQ(fd, -1);
}

TEST(SysTest, PositionedWritesAndReadsGoWhereAsked) {
  testing_util::TempDir dir;
  int fd = sys::Open((dir / "f").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sys::WriteAll(fd, "abcdef", 6), 0);
  ASSERT_EQ(sys::WriteAllAt(fd, "XY", 2, 2), 0);
  char at[3] = {};
  EXPECT_EQ(sys::ReadAt(fd, at, 3, 1), 3);
  EXPECT_EQ(std::string(at, 3), "bXY");
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  char all[16] = {};
  EXPECT_EQ(sys::ReadAll(fd, all, sizeof all), 6) << "short only at the end";
  EXPECT_EQ(std::string(all, 6), "abXYef");
  sys::CloseFd(fd);
  EXPECT_EQ(fd, -1);
}

}  // namespace
