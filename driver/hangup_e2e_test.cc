// Every way out of a batch on a terminal leaves nothing of its own behind:
// the terminal closed (by signal, by its window closing with the shell that
// ran the program, by tmux), two signals in a row, a terminal that fails
// every read and write, an archiver that cannot be started.  The real
// program over real archives, its archivers slow stand-ins that run the
// real unzip, one at a time and eight at once.  After each: only the
// archives, DESCRIPT.ION and ERROR.LOG are there, each catalog line an old
// one or a new entry, and no process of the run is left.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/configured_copy.h"
#include "tests/pty_run.h"
#include "tests/test_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_util::Quoted;
using testing_util::ReadFileBytes;
using testing_util::Sh;

constexpr int kArchives = 32;
// Generous: the program ends well within a second of its way out.
constexpr auto kGoneWithin = std::chrono::seconds(20);

std::string ArchiveName(int i) {
  return "A" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ZIP";
}

// The catalog before the batch: entries of two of the archives and of a
// file the batch does not visit.
const std::string kOldCatalog =
    "A01.ZIP old one\r\nA20.ZIP old twenty\r\nKEEP.TXT kept\r\n";

// A program on a pseudo-terminal of its own, as a terminal window runs it:
// the session leader, the terminal its controlling one.  Its output is
// read while the terminal is open; Close closes the terminal's master
// side, as a terminal emulator does when its window closes.
class OnTerminal {
 public:
  OnTerminal(const std::vector<std::string>& argv, const std::string& dir,
             const std::vector<std::string>& env) {
    // This process's environment, but for what a terminal sets and what
    // the test gives (NOTEPULL_JOBS may come from the caller).
    std::vector<std::string> envs = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    envs.insert(envs.end(), env.begin(), env.end());
    auto given = [&envs](const std::string& entry) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      for (const std::string& e : envs) {
        if (e.starts_with(name)) return true;
      }
      return name == "LC_ALL=" || name.starts_with("TMUX") ||
             name == "COLORTERM=" || name == "XTERM_VERSION=";
    };
    for (char** e = environ; *e != nullptr; ++e) {
      if (!given(*e)) envs.emplace_back(*e);
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(envs.size() + 1);
    for (const std::string& e : envs)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      // The test runner's signal settings are not a terminal's.
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        signal(sig, SIG_DFL);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~OnTerminal() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
    }
    Close();
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  pid_t pid() const { return pid_; }
  void Type(const std::string& text) {
    if (master_ >= 0) (void)!write(master_, text.data(), text.size());
  }
  // Reads what there is to read, waiting `ms` at most for it.
  void Drain(int ms) {
    if (master_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, ms);
    char buffer[65536];
    while (read(master_, buffer, sizeof buffer) > 0) {
    }
  }
  void Close() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // The program's wait status was collected.
  void Ended(int status) {
    ended_ = true;
    status_ = status;
  }
  bool ended() const { return ended_; }
  int status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

enum class Way {
  kHangupSignal,          // kill -HUP, the terminal still there
  kTerminalClosed,        // the program's own terminal closed
  kShellsTerminalClosed,  // an interactive shell's terminal closed: two HUPs
  kTmuxKillSession,       // the same through tmux
  kTermThenHup,
  kTermThenHupLater,  // the second while the first one's way out runs
  kIntThenHup,
  kHupThenTerm,
  kDeadTerminal,    // SIGHUP ignored, terminal closed (EIO), then SIGTERM
  kPipeGone,        // standard output a pipe nobody reads, then SIGTERM
  kArchiverNoStart  // the archiver cannot be started
};

struct Row {
  const char* what;
  Way way;
};

constexpr Row kRows[] = {
    {"SIGHUP on a terminal", Way::kHangupSignal},
    {"its terminal closed", Way::kTerminalClosed},
    {"a shell's terminal closed", Way::kShellsTerminalClosed},
    {"tmux kill-session", Way::kTmuxKillSession},
    {"SIGTERM then SIGHUP", Way::kTermThenHup},
    {"SIGTERM, SIGHUP 10 ms later", Way::kTermThenHupLater},
    {"SIGINT then SIGHUP", Way::kIntThenHup},
    {"SIGHUP then SIGTERM", Way::kHupThenTerm},
    {"a terminal that fails with EIO", Way::kDeadTerminal},
    {"output into a pipe nobody reads", Way::kPipeGone},
    {"an archiver that cannot be started", Way::kArchiverNoStart},
};

class HangupTest : public testing_util::ConfiguredProgramTest {
 protected:
  void SetUp() override {
    ConfiguredProgramTest::SetUp();
    if (HasFatalFailure()) return;
    // The archives, made once with the real zip.
    for (int i = 1; i <= kArchives; ++i) {
      ASSERT_TRUE(testing_util::MakeZip(
          stage_.path(), stage_ / ArchiveName(i), "FILE_ID.DIZ",
          "Desc " + std::to_string(i) + "\r\nline two\r\n"));
    }
    testing_util::WriteFileBytes(stage_ / "DESCRIPT.ION", kOldCatalog);
    // Each archiver notes its start where the test sees it, and takes its
    // time: the batch is in the middle of its work for a while.  One
    // process at a time besides itself: the archivers' user may have few.
    marks_ = tools_ / "marks";
    fs::create_directory(marks_);
    fs::permissions(marks_, fs::perms(01777));
    slow_unzip_ = tools_ / "slow-unzip";
    testing_util::WriteFileBytes(slow_unzip_,
                                 "#!/bin/sh\n: >" + Quoted(marks_) +
                                     "/$$\nsleep 0.3\n"
                                     "exec /usr/bin/unzip \"$@\"\n");
    fs::permissions(slow_unzip_, fs::perms(0755));  // for the archivers' user
    // A program there, that nobody may run.
    no_start_ = tools_ / "no-start";
    testing_util::WriteFileBytes(no_start_, "#!/bin/sh\nexit 0\n");
    fs::permissions(no_start_, fs::perms(0644));
  }

  int Started() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(marks_)) ++n;
    return n;
  }

  // Waits, reading the terminal, until `n` archivers have started.
  bool WaitForStarts(OnTerminal* term, int n) {
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
      if (Started() >= n) return true;
      if (term) {
        term->Drain(5);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return false;
  }

  // Waits until every process of the run has ended: those that are this
  // process's children, and those the collector makes so once their parent
  // is gone.  False when one is still there after the bound; those are
  // killed then.
  bool WaitUntilAllGone(OnTerminal* term) {
    const auto until = Clock::now() + kGoneWithin;
    while (Clock::now() < until) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid < 0 && errno == ECHILD) return true;
      if (term && pid == term->pid()) term->Ended(status);
      if (pid <= 0) {
        if (term) {
          term->Drain(5);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
    }
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string stat = ReadFileBytes(e.path() / "stat");
      const std::size_t close_paren = stat.rfind(')');
      if (close_paren == std::string::npos) continue;
      // pid (comm) state ppid ...
      int ppid = std::atoi(stat.c_str() + close_paren + 4);
      if (ppid == getpid())
        kill(std::atoi(e.path().filename().c_str()), SIGKILL);
    }
    return false;
  }

  // What the batch left in `dir`: only the archives, DESCRIPT.ION and
  // ERROR.LOG, and the catalog whole.
  void ExpectNothingLeft(const std::string& dir) {
    std::set<std::string> allowed = {"DESCRIPT.ION", "ERROR.LOG"};
    for (int i = 1; i <= kArchives; ++i) allowed.insert(ArchiveName(i));
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename();
      EXPECT_TRUE(allowed.contains(name)) << name << " left behind";
    }
    std::set<std::string> lines;
    for (std::size_t at = 0, end; at < kOldCatalog.size(); at = end + 2) {
      end = kOldCatalog.find("\r\n", at);
      lines.insert(kOldCatalog.substr(at, end - at));
    }
    for (int i = 1; i <= kArchives; ++i) {
      lines.insert(ArchiveName(i) + " " +
                   testing_util::DizSegment("Desc " + std::to_string(i)) +
                   testing_util::DizSegment("line two"));
    }
    const std::string catalog = ReadFileBytes(dir + "/DESCRIPT.ION");
    EXPECT_TRUE(catalog.ends_with("\r\n")) << catalog;
    std::set<std::string> names;
    for (std::size_t at = 0, end; at < catalog.size(); at = end + 2) {
      end = catalog.find("\r\n", at);
      if (end == std::string::npos) end = catalog.size();
      const std::string line = catalog.substr(at, end - at);
      EXPECT_TRUE(lines.contains(line))
          << "not an old or a new entry: " << line;
      EXPECT_TRUE(names.insert(line.substr(0, line.find(' '))).second)
          << "twice: " << line;
    }
    EXPECT_TRUE(names.contains("KEEP.TXT")) << catalog;
  }

  void RunRow(const Row& row, int jobs, int index) {
    SCOPED_TRACE(std::string(row.what) +
                 ", NOTEPULL_JOBS=" + std::to_string(jobs));
    const std::string dir = dir_ / ("row" + std::to_string(index));
    // An upload directory of an ordinary user: root's archivers run as
    // its owner.
    ASSERT_TRUE(Sh(dir_.path(), "cp -a " + Quoted(stage_.path()) + " " +
                                    Quoted(dir) + " && chown -R 12345:12345 " +
                                    Quoted(dir) + " && rm -f " +
                                    Quoted(marks_) + "/*"));
    Configure(row.way == Way::kArchiverNoStart ? no_start_ : slow_unzip_);
    const std::string jobs_env = "NOTEPULL_JOBS=" + std::to_string(jobs);
    // Started after the collector, so that the processes a shell or tmux
    // leaves behind are this one's to wait for.
    testing_util::OrphanCollector collector;
    std::optional<OnTerminal> term;
    std::optional<testing_pty::TmuxSession> tmux;
    const std::string command = Quoted(exe_) + " '*.ZIP'\n";
    switch (row.way) {
      case Way::kShellsTerminalClosed:
        term.emplace(std::vector<std::string>{"/bin/bash", "--norc",
                                              "--noprofile", "-i"},
                     dir, std::vector<std::string>{jobs_env, "HISTFILE="});
        term->Type(command);
        break;
      case Way::kTmuxKillSession:
        ASSERT_TRUE(testing_pty::TmuxAvailable());
        tmux.emplace(std::vector<std::string>{"/bin/bash", "--norc",
                                              "--noprofile", "-i"},
                     80, 25, dir,
                     std::vector<std::string>{jobs_env, "HISTFILE="}, true);
        ASSERT_TRUE(tmux->ok());
        tmux->SendKeys({command}, true);
        break;
      case Way::kDeadTerminal:
        // As under nohup.
        term.emplace(std::vector<std::string>{"/bin/sh", "-c",
                                              "trap '' HUP; exec " +
                                                  Quoted(exe_) + " '*.ZIP'"},
                     dir, std::vector<std::string>{jobs_env});
        break;
      case Way::kPipeGone:
        // The reader ends at once (a `| tee` whose terminal closed).
        term.emplace(std::vector<std::string>{"/bin/sh", "-c",
                                              Quoted(exe_) + " '*.ZIP' | true"},
                     dir, std::vector<std::string>{jobs_env});
        break;
      default:
        term.emplace(std::vector<std::string>{exe_, "*.ZIP"}, dir,
                     std::vector<std::string>{jobs_env});
    }
    if (term) {
      ASSERT_TRUE(term->started());
    }
    OnTerminal* t = term ? &*term : nullptr;
    // In the middle of the batch: archivers have started, others wait,
    // and the first two files are done (a file joins the queue only once
    // a turn is over: the queue holds one file with one archiver at a
    // time, with more twice as many files as archivers run), their entries
    // still waiting for their commit, or in the catalog.
    const bool midway = row.way != Way::kArchiverNoStart;
    if (midway) {
      const int queued = jobs > 1 ? 2 * jobs : 1;
      ASSERT_TRUE(WaitForStarts(t, queued + 2)) << Started();
    }
    // Both signals of a pair at once: the second comes before the program
    // has acted on the first.
    auto pair = [&](int first, int second) {
      kill(t->pid(), first);
      kill(t->pid(), second);
    };
    switch (row.way) {
      case Way::kHangupSignal:
        kill(t->pid(), SIGHUP);
        break;
      case Way::kTerminalClosed:
      case Way::kShellsTerminalClosed:
        t->Close();
        break;
      case Way::kTmuxKillSession:
        tmux->KillSession();
        break;
      case Way::kTermThenHup:
        pair(SIGTERM, SIGHUP);
        break;
      case Way::kTermThenHupLater:
        kill(t->pid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(t->pid(), SIGHUP);
        break;
      case Way::kIntThenHup:
        pair(SIGINT, SIGHUP);
        break;
      case Way::kHupThenTerm:
        pair(SIGHUP, SIGTERM);
        break;
      case Way::kDeadTerminal: {
        t->Close();
        // The batch goes on without its terminal; then it is told to end.
        const int before = Started();
        EXPECT_TRUE(WaitForStarts(t, std::min(before + 2, kArchives)));
        kill(t->pid(), SIGTERM);
        break;
      }
      case Way::kPipeGone:
        // The shell and the program, one process group.
        kill(-t->pid(), SIGTERM);
        break;
      case Way::kArchiverNoStart:
        break;
    }
    EXPECT_TRUE(WaitUntilAllGone(t)) << "a process of the run is still there";
    if (t && row.way != Way::kShellsTerminalClosed &&
        row.way != Way::kPipeGone) {
      // The program ended by its own way out, not by a signal.
      ASSERT_TRUE(t->ended());
      EXPECT_TRUE(WIFEXITED(t->status())) << "signal " << WTERMSIG(t->status());
      if (row.way != Way::kDeadTerminal && row.way != Way::kArchiverNoStart) {
        EXPECT_EQ(WEXITSTATUS(t->status()), 255);
      }
    }
    ExpectNothingLeft(dir);
    if (midway) {
      // What was done is in the catalog.
      const std::string done = "A02.ZIP " + testing_util::DizSegment("Desc 2") +
                               testing_util::DizSegment("line two") + "\r\n";
      EXPECT_NE(ReadFileBytes(dir + "/DESCRIPT.ION").find(done),
                std::string::npos);
    }
  }

  void RunTable(int jobs) {
    int index = 0;
    for (const Row& row : kRows) RunRow(row, jobs, ++index);
  }

  testing_util::TempDir stage_;
  std::string marks_;
  std::string slow_unzip_;
  std::string no_start_;
};

TEST_F(HangupTest, EveryWayOutLeavesNothingBehindOneArchiverAtATime) {
  RunTable(1);
}

TEST_F(HangupTest, EveryWayOutLeavesNothingBehindEightAtOnce) { RunTable(8); }

}  // namespace
