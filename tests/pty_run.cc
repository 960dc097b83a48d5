#include "tests/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/test_util.h"

extern char** environ;

namespace testing_pty {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> MergedEnvironment(
    const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8"};
  auto set = [&env](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    for (std::string& e : env) {
      if (e.compare(0, name.size() + 1, name + "=") == 0) {
        e = entry;
        return;
      }
    }
    env.push_back(entry);
  };
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // The defaults above hold unless the test itself asks otherwise.
    if (entry.rfind("TERM=", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
        entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("TMUX", 0) == 0 ||
        entry.rfind("COLORTERM=", 0) == 0 ||
        entry.rfind("XTERM_VERSION=", 0) == 0) {
      continue;
    }
    set(entry);
  }
  for (const std::string& entry : extra) set(entry);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

PtyResult RunOnPty(const PtyRun& run) {
  PtyResult result;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(run.columns);
  ws.ws_row = static_cast<unsigned short>(run.rows);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    result.error = std::string("openpty: ") + std::strerror(errno);
    return result;
  }
  std::vector<std::string> args = run.args;
  args.insert(args.begin(), run.program);
  std::vector<std::string> env = MergedEnvironment(run.env);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  pid_t pid = fork();
  if (pid < 0) {
    result.error = std::string("fork: ") + std::strerror(errno);
    close(master);
    close(slave);
    return result;
  }
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    close(master);
    // Signal dispositions of the test process are not the program's.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
      signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!run.working_dir.empty() && chdir(run.working_dir.c_str()) != 0) {
      _exit(126);
    }
    execve(run.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  auto deadline = Clock::now() + std::chrono::milliseconds(run.timeout_ms);
  std::size_t search_from = 0;  // where the current step's text is looked for
  std::optional<Clock::time_point> send_at;  // the current step's text was seen
  std::string to_send;
  bool exited = false;
  bool master_open = true;
  int status = 0;

  while (master_open || !exited) {
    auto now = Clock::now();
    if (now >= deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // The current step: wait for its text, then its delay, then type.
    while (result.steps_done < run.steps.size() && to_send.empty()) {
      const PtyStep& step = run.steps[result.steps_done];
      if (!send_at) {
        std::size_t at = step.wait_for.empty()
                             ? search_from
                             : result.output.find(step.wait_for, search_from);
        if (at == std::string::npos) break;
        search_from = at + step.wait_for.size();
        send_at = Clock::now() + std::chrono::milliseconds(step.delay_ms);
      }
      if (Clock::now() < *send_at) break;
      to_send = step.send;
      send_at.reset();
      ++result.steps_done;
    }

    int timeout = 20;
    if (send_at) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          *send_at - Clock::now());
      timeout = std::max<int>(
          0, std::min<int>(timeout, static_cast<int>(wait.count())));
    }
    if (master_open) {
      pollfd p{master, POLLIN, 0};
      if (!to_send.empty()) p.events |= POLLOUT;
      int n = poll(&p, 1, timeout);
      if (n > 0 && (p.revents & POLLOUT) && !to_send.empty()) {
        ssize_t w = write(master, to_send.data(), to_send.size());
        if (w > 0) to_send.erase(0, static_cast<std::size_t>(w));
      }
      if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[4096];
        ssize_t r = read(master, buffer, sizeof buffer);
        if (r > 0) {
          result.output.append(buffer, static_cast<std::size_t>(r));
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          master_open = false;  // EIO: the program's side is all closed
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    }
    if (!exited) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) exited = true;
    }
    // Something the program started may keep the terminal open after it
    // has ended; what it wrote by then is all there is.
    if (exited && master_open) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) break;
    }
  }
  if (!exited) waitpid(pid, &status, 0);
  termios modes{};
  if (tcgetattr(master, &modes) == 0) result.final_lflag = modes.c_lflag;
  close(master);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string PlainText(const std::string& output) {
  std::string plain;
  for (std::size_t i = 0; i < output.size(); ++i) {
    auto c = static_cast<unsigned char>(output[i]);
    if (c == 0x1b && i + 1 < output.size()) {
      ++i;
      if (output[i] == '[') {
        // Parameters and intermediates up to the final byte.
        while (i + 1 < output.size() &&
               !(output[i + 1] >= 0x40 && output[i + 1] <= 0x7E)) {
          ++i;
        }
        ++i;
      }
      continue;
    }
    if (c == '\r') continue;
    if (c < 0x20 && c != '\n' && c != '\t') continue;
    plain += static_cast<char>(c);
  }
  return plain;
}

namespace {

// Runs a command without a shell; its standard output, and its status.
std::string Capture(const std::vector<std::string>& command, int* status) {
  int fds[2];
  if (pipe(fds) != 0) {
    if (status) *status = -1;
    return "";
  }
  std::vector<std::string> args = command;
  std::vector<char*> argv = Pointers(args);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0 ||
         (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int st = 0;
  if (pid > 0) waitpid(pid, &st, 0);
  if (status) *status = pid > 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::atomic<int> g_tmux_count{0};

}  // namespace

std::vector<std::string> ScreenRows(const std::string& screen) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    rows.push_back(screen.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

std::vector<std::vector<std::string>> ScreenCells(const std::string& capture) {
  std::vector<std::string> rows = ScreenRows(capture);
  if (rows.size() > 25) rows.erase(rows.begin(), rows.end() - 25);
  std::vector<std::vector<std::string>> cells;
  for (const std::string& row : rows) {
    std::vector<std::string> line;
    for (std::size_t i = 0; i < row.size();) {
      auto lead = static_cast<unsigned char>(row[i]);
      std::size_t n = lead >= 0xF0   ? 4
                      : lead >= 0xE0 ? 3
                      : lead >= 0xC0 ? 2
                                     : 1;
      line.push_back(row.substr(i, n));
      i += n;
    }
    cells.push_back(std::move(line));
  }
  return cells;
}

bool TmuxAvailable() {
  int status = -1;
  Capture({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(const std::vector<std::string>& command, int columns,
                         int rows, const std::string& working_dir,
                         const std::vector<std::string>& env,
                         bool command_leads) {
  std::string id =
      std::to_string(getpid()) + "-" + std::to_string(++g_tmux_count);
  // A socket's path holds at most 107 bytes.
  std::string root = testing_util::TempRoot();
  if (root.size() > 64) root = "/tmp";
  const std::string base = root + "/notepull-tmux-" + id;
  socket_ = base + ".sock";
  config_ = base + ".conf";
  status_ = base + ".status";
  {
    std::ofstream conf(config_);
    conf << "set -g status off\n"
            "set -g remain-on-exit on\n"
            "set -g default-terminal tmux-256color\n"
            "set -g escape-time 0\n"
            // The colours follow TERM alone unless a test says more.
            "set-environment -g -u COLORTERM\n"
            "set-environment -g -u XTERM_VERSION\n"
            // When the command ends, tmux scrolls the pane up a line to
            // write "Pane is dead" on the bottom row; the history keeps the
            // top row, and Capture reads it.
            "set -g history-limit 100\n";
  }
  std::vector<std::string> args = {"new-session", "-d",
                                   "-s",          "test",
                                   "-x",          std::to_string(columns),
                                   "-y",          std::to_string(rows)};
  if (!working_dir.empty()) {
    args.push_back("-c");
    args.push_back(working_dir);
  }
  std::vector<std::string> full_env = {"LANG=C.UTF-8"};
  full_env.insert(full_env.end(), env.begin(), env.end());
  for (const std::string& e : full_env) {
    args.push_back("-e");
    args.push_back(e);
  }
  // A shell runs the command and writes its exit code to a file: tmux 3.3
  // sometimes marks a pane dead and never learns its command's status
  // (seen under load: the command a zombie that tmux does not collect).
  if (!command_leads) {
    args.insert(args.end(),
                {"sh", "-c", "\"$@\"; echo $? >'" + status_ + "'", "sh"});
  }
  args.insert(args.end(), command.begin(), command.end());
  int status = -1;
  Tmux(args, &status);
  ok_ = status == 0;
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  unlink(socket_.c_str());
  unlink(config_.c_str());
  unlink(status_.c_str());
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args,
                              int* status) const {
  std::vector<std::string> command = {"tmux", "-S", socket_, "-f", config_};
  command.insert(command.end(), args.begin(), args.end());
  return testing_pty::Capture(command, status);
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys, bool literal) {
  std::vector<std::string> args = {"send-keys", "-t", "test"};
  if (literal) args.push_back("-l");
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::KillSession() { Tmux({"kill-session", "-t", "test"}); }

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", "test", "-x", std::to_string(columns), "-y",
        std::to_string(rows)});
}

std::string TmuxSession::Capture(bool escapes) const {
  std::vector<std::string> args = {"capture-pane", "-p",  "-S", "-",
                                   "-t",           "test"};
  if (escapes) args.push_back("-e");
  return Tmux(args);
}

bool TmuxSession::WaitFor(const std::string& text, int timeout_ms) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    if (Capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int TmuxSession::WaitExit(int timeout_ms) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    std::ifstream in(status_);
    std::string line;
    if (std::getline(in, line) && !in.eof()) return std::atoi(line.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

ProgramOnPty::ProgramOnPty(const std::string& exe,
                           const std::vector<std::string>& args,
                           const std::string& dir) {
  std::vector<std::string> argv_text = {exe};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text = MergedEnvironment({});
  std::vector<char*> argv = Pointers(argv_text);
  std::vector<char*> envp = Pointers(env_text);
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
}

ProgramOnPty::~ProgramOnPty() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait(10000);
  }
  if (master_ >= 0) close(master_);
}

void ProgramOnPty::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

bool ProgramOnPty::Wait(int timeout_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pid_ > 0 && Clock::now() < until) {
    if (Ended()) return true;
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 5);
    Drain();
  }
  return pid_ < 0;
}

int ProgramOnPty::exit_code() const {
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ProgramOnPty::Drain() {
  char buffer[65536];
  ssize_t n;
  while ((n = read(master_, buffer, sizeof buffer)) > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool ProgramOnPty::Ended() {
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
  Drain();
  termios modes{};
  if (tcgetattr(master_, &modes) == 0) final_lflag_ = modes.c_lflag;
  pid_ = -1;
  return true;
}

}  // namespace testing_pty
