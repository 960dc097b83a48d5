// Times child programs for bench/run.sh and reports their peak memory.
//
//   bench_runner batch DIR PROGRAM [ARG ...]
//       Runs PROGRAM once with DIR as its working directory, standard input
//       from /dev/null and standard output and error to /dev/null (so the
//       program draws nothing).
//   bench_runner batch-terminal DIR COLUMNS ROWS PROGRAM [ARG ...]
//       The same on a new pseudo-terminal of COLUMNS x ROWS that is its
//       controlling terminal and its standard input, output and error, as a
//       user's terminal is; everything it writes there is read at once and
//       counted (terminal_bytes), nothing is typed.
//   bench_runner archivers DIR UNZIP TAIL [null|pipe|pty|fork-pty]
//       Runs UNZIP with TAIL for every *.ZIP in DIR, one after the other:
//       the archivers' share of a batch, without any catalog work.  TAIL is
//       split at blanks; in it {NAME} stands for the archive's name and
//       {DIR} for a directory the runner makes inside DIR beforehand (a name
//       the 8.3 search never shows) and removes afterwards.  null (the
//       default): started with posix_spawn, output to /dev/null.  pty:
//       started with posix_spawn in a session of its own on a new
//       pseudo-terminal whose output is read until it closes, as a batch
//       that shows its screen runs an archiver.  fork-pty: the same,
//       started with fork and execve.  pipe: posix_spawn with the output
//       into a pipe that is read until it closes, as a batch that shows
//       nothing runs an archiver.
//   bench_runner archivers-at-once DIR UNZIP TAIL K
//       The same with null, K at a time, each into a directory of its own
//       and each started and waited for by a thread of its own (so that
//       no start waits for another): the archivers' share of a batch that
//       runs K of them at once.
//   bench_runner commands DIR LIST K
//       The runs LIST names, K at a time as archivers-at-once does (K = 1:
//       one after the other), each in a directory of its own made inside
//       DIR, standard input and output /dev/null.  A line of LIST is one
//       run, its fields split at tabs: how (plain; linked=ALIAS: the
//       archive hard-linked into the run's directory as ALIAS for the run,
//       as the batch links it under its 8.3 alias; handed: descriptor 3
//       the archive opened for reading and descriptor 4 a new memfd for the
//       reply, as the batch starts its own reader), the archive's name in
//       DIR, the program and its arguments, in which {NAME} stands for the
//       archive as seen from the run's directory (ALIAS, or ../NAME).
//       passed=ALIAS runs it as the batch runs unzip and arj: the archive
//       opened for reading on descriptor 3, ALIAS in the run's directory a
//       symbolic link to /proc/self/fd/3, that directory its working
//       directory (made the batch's way, inside DIR), standard output and
//       error a pipe read until it closes, and FILE_ID.DIZ and the link
//       removed after each run.  Also prints written (every byte its runs
//       wrote, wchar, the runner itself writes nothing meanwhile).
//
// Prints one line of shell assignments, for example
//   wall_s=1.234567 user_s=0.5 sys_s=0.6 peak_kib=3532 own_peak_kib=3400
//   exit=0 runs=1 failures=0 terminal_bytes=0 written=123456 own_cpu_s=0.4
//   main_cpu_s=0.3
// main_written is the wchar of the batch's main thread alone (its other
// threads and its children not counted).
// wall_s is the time from the first start to the last end; user_s and
// sys_s are the CPU time of all the children; peak_kib is ru_maxrss of the
// children (for the batch this includes the archivers it ran, since their
// usage is folded into it when it waits for them); own_peak_kib is the
// batch program's own peak (VmHWM), sampled every few milliseconds while it
// runs, 0 for the archivers; written is its wchar and own_cpu_s its own
// utime + stime (its children not counted), main_cpu_s that of its main
// thread alone (the others start its archivers).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_runner: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(2);
}

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// VmHWM of a running process in KiB; 0 once it is gone.
long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The bytes /proc/`path`/io says were written so far (wchar: every write,
// to files and pipes alike).  For PID that includes the children it has
// reaped (the kernel adds theirs in at the wait); for PID/task/TID it is
// that thread's own.
long long WrittenBytes(const std::string& path) {
  std::ifstream io("/proc/" + path + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// CPU seconds (utime + stime) of /proc/`path`/stat: for PID the whole
// process's own (all its threads, its children not counted), for
// PID/task/PID its main thread's; readable until it is reaped.
double CpuSeconds(const std::string& path) {
  std::ifstream stat("/proc/" + path + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k >= 14) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double OwnCpuSeconds(pid_t pid) { return CpuSeconds(std::to_string(pid)); }
double MainThreadCpuSeconds(pid_t pid) {
  return CpuSeconds(std::to_string(pid) + "/task/" + std::to_string(pid));
}

struct Outcome {
  long long written = 0;  // sampled while it runs: the last sample
  long long main_written = 0;
  double own_cpu_s = 0;
  double main_cpu_s = 0;
  double wall_s = 0;
  double user_s = 0;
  double sys_s = 0;
  long peak_kib = 0;
  long own_peak_kib = 0;
  int exit = 0;
  long runs = 0;
  long failures = 0;
  long long terminal_bytes = 0;
};

void Print(const Outcome& o) {
  std::printf(
      "wall_s=%.6f user_s=%.6f sys_s=%.6f peak_kib=%ld own_peak_kib=%ld "
      "exit=%d runs=%ld failures=%ld terminal_bytes=%lld written=%lld "
      "own_cpu_s=%.3f main_cpu_s=%.3f main_written=%lld\n",
      o.wall_s, o.user_s, o.sys_s, o.peak_kib, o.own_peak_kib, o.exit, o.runs,
      o.failures, o.terminal_bytes, o.written, o.own_cpu_s, o.main_cpu_s,
      o.main_written);
}

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

void RedirectToNull() {
  int null = open("/dev/null", O_RDWR);
  if (null < 0) _exit(126);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  if (null > 2) close(null);
}

// Waits for the batch, sampling its peak memory, and reads its terminal
// (`master`, or -1 for none) while it runs.
void Watch(pid_t pid, int master, Clock::time_point start, Outcome& o) {
  // The pid's file descriptor becomes readable when the child ends, so the
  // end is seen at once and not at the next sample.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) Fail("pidfd_open");
  std::vector<char> buffer(65536);
  const std::string main_task =
      std::to_string(pid) + "/task/" + std::to_string(pid);
  Clock::time_point sampled{};
  for (;;) {
    if (Clock::now() - sampled >= std::chrono::milliseconds(5)) {
      o.own_peak_kib = std::max(o.own_peak_kib, PeakKib(pid));
      o.written = std::max(o.written, WrittenBytes(std::to_string(pid)));
      o.main_written = std::max(o.main_written, WrittenBytes(main_task));
      sampled = Clock::now();
    }
    pollfd p[2] = {{pidfd, POLLIN, 0}, {master, POLLIN, 0}};
    int ready = poll(p, master >= 0 ? 2 : 1, 5);
    if (ready < 0 && errno != EINTR) Fail("poll");
    if (master >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(master, buffer.data(), buffer.size());
      if (n > 0) o.terminal_bytes += n;
    }
    if (ready > 0 && (p[0].revents & POLLIN)) break;
  }
  o.written = std::max(o.written, WrittenBytes(std::to_string(pid)));
  o.main_written = std::max(o.main_written, WrittenBytes(main_task));
  o.own_cpu_s = OwnCpuSeconds(pid);
  o.main_cpu_s = MainThreadCpuSeconds(pid);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4");
  o.wall_s = Since(start);
  close(pidfd);
  if (master >= 0) {
    // What it wrote last.
    for (;;) {
      ssize_t n = read(master, buffer.data(), buffer.size());
      if (n <= 0) break;
      o.terminal_bytes += n;
    }
  }
  o.user_s = Seconds(usage.ru_utime);
  o.sys_s = Seconds(usage.ru_stime);
  o.peak_kib = usage.ru_maxrss;
  o.exit = ExitCode(status);
  o.runs = 1;
  o.failures = o.exit != 0;
}

int Batch(const std::string& dir, char** argv) {
  Outcome o;
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    RedirectToNull();
    execv(argv[0], argv);
    _exit(127);
  }
  Watch(pid, -1, start, o);
  Print(o);
  return 0;
}

// A new pseudo-terminal pair, both ends close-on-exec.
void OpenTerminal(int& master, int& slave) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    Fail("posix_openpt");
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) Fail("ptsname_r");
  slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Fail("open terminal");
}

int BatchOnTerminal(const std::string& dir, int columns, int rows,
                    char** argv) {
  int master = -1;
  int slave = -1;
  OpenTerminal(master, slave);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (ioctl(master, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
  Outcome o;
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // A session of its own whose controlling terminal is the new one, as a
    // login shell's is.
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execv(argv[0], argv);
    _exit(127);
  }
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  Watch(pid, master, start, o);
  close(master);
  Print(o);
  return 0;
}

// Reads the terminal's output until every descriptor of its other end is
// closed.
void Drain(int master) {
  char buffer[16384];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // 0 or EIO: the terminal is closed
  }
}

enum class Start { kNone, kNull, kPipe, kPty, kForkPty };

// The arguments of one archiver run: TAIL split at blanks, {NAME} and
// {DIR} replaced.
std::vector<std::string> TailArguments(const std::string& tail,
                                       const std::string& name,
                                       const std::string& extract_dir) {
  std::vector<std::string> args;
  std::istringstream words(tail);
  std::string word;
  while (words >> word) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{NAME}", name},
          {"{DIR}", extract_dir}}) {
      for (std::size_t at = word.find(key); at != std::string::npos;
           at = word.find(key, at + value.size())) {
        word.replace(at, key.size(), value);
      }
    }
    args.push_back(word);
  }
  return args;
}

// The *.ZIP of the current directory, sorted.
std::vector<std::string> ZipNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ZIP") == 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

int Archivers(const std::string& dir, const std::string& unzip,
              const std::string& tail, Start how) {
  if (chdir(dir.c_str()) != 0) Fail("chdir " + dir);
  // The extraction directory, as the batch makes one inside the archive's
  // directory; a leading full stop keeps it out of any 8.3 search.
  const std::string extract_dir = ".bench-extract";
  std::filesystem::remove_all(extract_dir);
  std::filesystem::create_directory(extract_dir);
  const std::vector<std::string> names = ZipNames();

  posix_spawn_file_actions_t to_null;
  posix_spawn_file_actions_init(&to_null);
  posix_spawn_file_actions_addopen(&to_null, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&to_null, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&to_null, 1, 2);
  posix_spawnattr_t own_session;
  posix_spawnattr_init(&own_session);
  posix_spawnattr_setflags(&own_session, POSIX_SPAWN_SETSID);

  Outcome o;
  const Clock::time_point start = Clock::now();
  for (const std::string& name : names) {
    std::vector<std::string> words = TailArguments(tail, name, extract_dir);
    words.insert(words.begin(), unzip);
    std::vector<char*> arg_list;
    arg_list.reserve(words.size() + 1);
    for (std::string& word : words) arg_list.push_back(word.data());
    arg_list.push_back(nullptr);
    char** args = arg_list.data();
    pid_t pid = -1;
    int master = -1;
    int slave = -1;
    if (how == Start::kPipe) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) Fail("pipe2");
      master = ends[0];
      slave = ends[1];
    } else if (how != Start::kNull) {
      OpenTerminal(master, slave);
    }
    if (how == Start::kForkPty) {
      pid = fork();
      if (pid < 0) Fail("fork");
      if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        execve(unzip.c_str(), args, environ);
        _exit(127);
      }
    } else {
      posix_spawn_file_actions_t on_terminal;
      posix_spawn_file_actions_init(&on_terminal);
      posix_spawn_file_actions_addopen(&on_terminal, 0, "/dev/null", O_RDONLY,
                                       0);
      posix_spawn_file_actions_adddup2(&on_terminal, slave, 1);
      posix_spawn_file_actions_adddup2(&on_terminal, slave, 2);
      // Another program that has the archiver open for writing for a
      // moment (a test of that case) makes every start fail meanwhile.
      int err = 0;
      for (int tries = 0; tries < 1000; ++tries) {
        err = how == Start::kNull
                  ? posix_spawn(&pid, unzip.c_str(), &to_null, nullptr, args,
                                environ)
                  : posix_spawn(&pid, unzip.c_str(), &on_terminal,
                                how == Start::kPty ? &own_session : nullptr,
                                args, environ);
        if (err != ETXTBSY) break;
        usleep(1000);
      }
      posix_spawn_file_actions_destroy(&on_terminal);
      if (err != 0) {
        errno = err;
        Fail("posix_spawn " + unzip);
      }
    }
    if (how != Start::kNull) {
      close(slave);
      Drain(master);
      close(master);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) Fail("waitpid");
    ++o.runs;
    if (ExitCode(status) != 0) {
      ++o.failures;
      o.exit = ExitCode(status);
    }
  }
  o.wall_s = Since(start);
  std::filesystem::remove_all(extract_dir);
  posix_spawn_file_actions_destroy(&to_null);
  posix_spawnattr_destroy(&own_session);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  o.user_s = Seconds(usage.ru_utime);
  o.sys_s = Seconds(usage.ru_stime);
  o.peak_kib = usage.ru_maxrss;
  Print(o);
  return 0;
}

// The archivers alone, `k` at a time, each into its own extraction
// directory, output to /dev/null: the bound of a batch that runs k ahead.
int ArchiversAtOnce(const std::string& dir, const std::string& unzip,
                    const std::string& tail, int k) {
  if (chdir(dir.c_str()) != 0) Fail("chdir " + dir);
  const std::vector<std::string> names = ZipNames();
  std::vector<std::string> slots;
  for (int i = 0; i < k; ++i) {
    slots.push_back(".bench-extract-" + std::to_string(i));
    std::filesystem::remove_all(slots.back());
    std::filesystem::create_directory(slots.back());
  }
  posix_spawn_file_actions_t to_null;
  posix_spawn_file_actions_init(&to_null);
  posix_spawn_file_actions_addopen(&to_null, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&to_null, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&to_null, 1, 2);
  // A thread for each slot, starting its archiver and waiting for it, one
  // archive after another: no slot waits for another one's start.
  Outcome o;
  std::atomic<std::size_t> next{0};
  std::mutex counted;
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(k));
  for (int t = 0; t < k; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = next++; i < names.size(); i = next++) {
        std::vector<std::string> words =
            TailArguments(tail, names[i], slots[static_cast<std::size_t>(t)]);
        words.insert(words.begin(), unzip);
        std::vector<char*> arg_list;
        arg_list.reserve(words.size() + 1);
        for (std::string& word : words) arg_list.push_back(word.data());
        arg_list.push_back(nullptr);
        pid_t pid = -1;
        if (int err = posix_spawn(&pid, unzip.c_str(), &to_null, nullptr,
                                  arg_list.data(), environ)) {
          errno = err;
          Fail("posix_spawn " + unzip);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) Fail("waitpid");
        std::lock_guard<std::mutex> lock(counted);
        ++o.runs;
        if (ExitCode(status) != 0) {
          ++o.failures;
          o.exit = ExitCode(status);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  o.wall_s = Since(start);
  for (const std::string& slot : slots) std::filesystem::remove_all(slot);
  posix_spawn_file_actions_destroy(&to_null);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  o.user_s = Seconds(usage.ru_utime);
  o.sys_s = Seconds(usage.ru_stime);
  o.peak_kib = usage.ru_maxrss;
  Print(o);
  return 0;
}

// One run of a LIST of `commands`.
struct Command {
  bool handed = false;
  bool passed = false;  // descriptor 3 behind ALIAS, output to a pipe
  // linked, passed: the archive's link in the run's directory
  std::string alias;
  std::string archive;
  std::vector<std::string> words;  // the program first
};

std::vector<Command> ReadCommands(const std::string& list) {
  std::ifstream in(list);
  if (!in) Fail("open " + list);
  std::vector<Command> commands;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() < 3) {
      errno = EINVAL;
      Fail(std::string("line of ").append(list).append(": ").append(line));
    }
    Command c;
    c.handed = fields[0] == "handed";
    if (fields[0].rfind("linked=", 0) == 0) c.alias = fields[0].substr(7);
    if (fields[0].rfind("passed=", 0) == 0) {
      c.passed = true;
      c.alias = fields[0].substr(7);
    }
    c.archive = fields[1];
    for (std::size_t i = 2; i < fields.size(); ++i) {
      std::string word = fields[i];
      const std::string key = "{NAME}";
      const std::string value = c.alias.empty() ? "../" + c.archive : c.alias;
      for (std::size_t at = word.find(key); at != std::string::npos;
           at = word.find(key, at + value.size())) {
        word.replace(at, key.size(), value);
      }
      c.words.push_back(word);
    }
    commands.push_back(std::move(c));
  }
  return commands;
}

// `fd` moved to a number over 4, close-on-exec.
int AboveReply(int fd) {
  if (fd < 0 || fd > 4) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
  close(fd);
  return moved;
}

// Runs `c` in `slot` (a directory inside the current one) and waits for it.
int RunCommand(const Command& c, const std::string& slot) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int archive = -1;
  int reply = -1;
  if (c.handed) {
    // Both above 4, so that neither is overwritten by the other's dup2
    // (another thread may have freed 3 or 4 just now).
    archive = AboveReply(open(c.archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (archive < 0) Fail("open " + c.archive);
    reply = AboveReply(memfd_create("reply", MFD_CLOEXEC));
    if (reply < 0) Fail("memfd_create");
    posix_spawn_file_actions_adddup2(&actions, archive, 3);
    posix_spawn_file_actions_adddup2(&actions, reply, 4);
  }
  const std::string link_path = slot + "/" + c.alias;
  if (!c.alias.empty() && link(c.archive.c_str(), link_path.c_str()) != 0) {
    Fail("link " + c.archive);
  }
  posix_spawn_file_actions_addchdir_np(&actions, slot.c_str());
  std::vector<std::string> words = c.words;
  std::vector<char*> arg_list;
  arg_list.reserve(words.size() + 1);
  for (std::string& word : words) arg_list.push_back(word.data());
  arg_list.push_back(nullptr);
  pid_t pid = -1;
  if (int err = posix_spawn(&pid, words[0].c_str(), &actions, nullptr,
                            arg_list.data(), environ)) {
    errno = err;
    Fail("posix_spawn " + words[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) Fail("waitpid");
  if (archive >= 0) close(archive);
  if (reply >= 0) close(reply);
  if (!c.alias.empty()) unlink(link_path.c_str());
  return ExitCode(status);
}

// Runs `c` as the batch runs an archiver, in the directory `slot_fd`
// (held open, as the batch holds its extraction directories), and waits
// for it.
int RunPassed(const Command& c, int slot_fd) {
  const int archive = open(c.archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (archive < 0) Fail("open " + c.archive);
  if (symlinkat("/proc/self/fd/3", slot_fd, c.alias.c_str()) != 0) {
    Fail("symlink " + c.alias);
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) Fail("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  posix_spawn_file_actions_adddup2(&actions, archive, 3);
  posix_spawn_file_actions_addfchdir_np(&actions, slot_fd);
  std::vector<std::string> words = c.words;
  std::vector<char*> arg_list;
  arg_list.reserve(words.size() + 1);
  for (std::string& word : words) arg_list.push_back(word.data());
  arg_list.push_back(nullptr);
  pid_t pid = -1;
  if (int err = posix_spawn(&pid, words[0].c_str(), &actions, nullptr,
                            arg_list.data(), environ)) {
    errno = err;
    Fail("posix_spawn " + words[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  close(ends[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) Fail("waitpid");
  close(archive);
  if (unlinkat(slot_fd, "FILE_ID.DIZ", 0) != 0 && errno != ENOENT) {
    Fail("unlink FILE_ID.DIZ");
  }
  if (unlinkat(slot_fd, c.alias.c_str(), 0) != 0) Fail("unlink " + c.alias);
  return ExitCode(status);
}

// This process's wchar, its reaped children's included.
long long SelfWritten() { return WrittenBytes("self"); }

int Commands(const std::string& dir, const std::string& list, int k) {
  const std::vector<Command> commands = ReadCommands(list);
  if (chdir(dir.c_str()) != 0) Fail("chdir " + dir);
  std::vector<std::string> slots;
  for (int i = 0; i < k; ++i) {
    // No full stop and over eight characters, as the batch names its
    // own: no 8.3 name (the search never shows it), and Debian's arj runs
    // in it (it hangs in a directory whose name starts with a full stop).
    slots.push_back("bench-extract-" + std::to_string(i));
    std::filesystem::remove_all(slots.back());
    std::filesystem::create_directory(slots.back());
  }
  // The batch's extraction directories are held open, made as it makes
  // them (no 8.3 name, 0700 with the sticky bit).
  std::vector<int> slot_fds;
  for (const std::string& slot : slots) {
    chmod(slot.c_str(), S_ISVTX | 0700);
    // Above what a run hands its child (3, and the standard ones), so
    // that no dup2 of a start lands on one.
    const int fd = open(slot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("open " + slot);
    slot_fds.push_back(fcntl(fd, F_DUPFD_CLOEXEC, 100));
    close(fd);
    if (slot_fds.back() < 0) Fail("fcntl " + slot);
  }
  Outcome o;
  std::atomic<std::size_t> next{0};
  std::mutex counted;
  const long long written_before = SelfWritten();
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(k));
  for (int t = 0; t < k; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = next++; i < commands.size(); i = next++) {
        const std::size_t slot = static_cast<std::size_t>(t);
        const int code = commands[i].passed
                             ? RunPassed(commands[i], slot_fds[slot])
                             : RunCommand(commands[i], slots[slot]);
        std::lock_guard<std::mutex> lock(counted);
        ++o.runs;
        if (code != 0) {
          ++o.failures;
          o.exit = code;
          std::fprintf(stderr, "bench_runner: %s on %s: exit code %d\n",
                       commands[i].words[0].c_str(),
                       commands[i].archive.c_str(), code);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  o.wall_s = Since(start);
  o.written = SelfWritten() - written_before;
  for (int fd : slot_fds) close(fd);
  for (const std::string& slot : slots) std::filesystem::remove_all(slot);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  o.user_s = Seconds(usage.ru_utime);
  o.sys_s = Seconds(usage.ru_stime);
  o.peak_kib = usage.ru_maxrss;
  Print(o);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "batch" && argc >= 4) return Batch(argv[2], argv + 3);
  if (mode == "batch-terminal" && argc >= 6) {
    return BatchOnTerminal(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                           argv + 5);
  }
  if (mode == "archivers" && (argc == 5 || argc == 6)) {
    const std::string how = argc == 6 ? argv[5] : "null";
    Start start = Start::kNull;
    if (how == "pipe") {
      start = Start::kPipe;
    } else if (how == "pty") {
      start = Start::kPty;
    } else if (how == "fork-pty") {
      start = Start::kForkPty;
    } else if (how != "null") {
      start = Start::kNone;
    }
    if (start != Start::kNone) {
      return Archivers(argv[2], argv[3], argv[4], start);
    }
  }
  if (mode == "archivers-at-once" && argc == 6 && std::atoi(argv[5]) > 0) {
    return ArchiversAtOnce(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  }
  if (mode == "commands" && argc == 5 && std::atoi(argv[4]) > 0) {
    return Commands(argv[2], argv[3], std::atoi(argv[4]));
  }
  std::fprintf(
      stderr,
      "usage: bench_runner batch DIR PROGRAM [ARG ...]\n"
      "       bench_runner commands DIR LIST K\n"
      "       bench_runner archivers-at-once DIR UNZIP TAIL K\n"
      "       bench_runner batch-terminal DIR COLUMNS ROWS PROGRAM [ARG ...]\n"
      "       bench_runner archivers DIR UNZIP TAIL "
      "[null|pipe|pty|fork-pty]\n");
  return 2;
}
