#include "platform/proc/exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/session.h"
#include "tests/session_fixture.h"
#include "tests/test_util.h"

namespace {

using testing_util::TempDir;
using testing_util::WriteFileBytes;

// The scripted child, at a path inside the 79 characters of a program
// path whatever the build directory's.
std::string Child() {
  return testing_util::ShortPathCopy(NOTEPULL_SCRIPT_CHILD);
}

class ExecFixture : public testing_util::SessionTest {
 protected:
  // Runs a program and keeps everything it put out.
  exec::ExecResult Run(const std::string& program, const std::string& tail,
                       std::uint16_t columns = 75, std::uint16_t rows = 13) {
    output_.clear();
    exec::ExecRequest request;
    request.program = program;
    request.command_tail = tail;
    request.columns = columns;
    request.rows = rows;
    exec::ExecResult result;
    std::unique_ptr<exec::StartedChild> child = Start(request, result);
    if (!child) return result;
    return child->Finish([this](std::string_view bytes) {
      EXPECT_FALSE(bytes.empty());
      output_ += bytes;
    });
  }

  // Prepared and spawned in the current directory; null, with the start
  // error in `result`, when it could not be.
  static std::unique_ptr<exec::StartedChild> Start(
      const exec::ExecRequest& request, exec::ExecResult& result) {
    std::unique_ptr<exec::StartedChild> child = exec::Prepare(request, result);
    if (!child) return nullptr;
    result.start_error = child->Spawn(-1, -1);
    if (result.start_error != dos::kOk) return nullptr;
    return child;
  }

  std::string output_;
};

// What the caller sees must not depend on the way the output came: every
// behaviour here holds for a child on a pseudo-terminal and for one whose
// output goes through a pipe.
class ExecTest : public ExecFixture,
                 public ::testing::WithParamInterface<exec::ChildOutput> {
 protected:
  void SetUp() override {
    ExecFixture::SetUp();
    exec::SetChildOutput(GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(
    Outputs, ExecTest,
    ::testing::Values(exec::ChildOutput::kTerminal, exec::ChildOutput::kPipe),
    [](const ::testing::TestParamInfo<exec::ChildOutput>& param) {
      return param.param == exec::ChildOutput::kTerminal
                 ? std::string("Terminal")
                 : std::string("Pipe");
    });

TEST_P(ExecTest, StatusWordSaysHowTheChildEnded) {
  struct Case {
    std::string tail;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"exit 0", 0x0000},   {"exit 3", 0x0003},
      {"exit 255", 0x00FF}, {"sigint", exec::kEndedByCtrlC},
      {"sigkill", 0x0200},  {"abort", exec::kEndedByCriticalError},
  };
  for (const Case& c : cases) {
    exec::ExecResult result = Run(Child(), c.tail);
    EXPECT_EQ(result.start_error, 0) << c.tail;
    EXPECT_EQ(result.exit_status, c.status) << c.tail;
  }
}

TEST_P(ExecTest, StatusWordHoldsWhenTheProgramIgnoresSigchld) {
  auto saved = std::signal(SIGCHLD, SIG_IGN);
  exec::ExecResult result = Run(Child(), "exit 3");
  // The program's own choice is given back.
  auto during = std::signal(SIGCHLD, saved);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(during, SIG_IGN);
}

// Several children at once: one that ends and goes while another still
// runs gives the program's choice back only when the last has gone, or the
// system would reap the other and its status be lost.
TEST_P(ExecTest, StatusWordsHoldWhenTheProgramIgnoresSigchldWithSeveral) {
  const std::string child = Child();
  auto saved = std::signal(SIGCHLD, SIG_IGN);
  exec::ExecRequest request;
  request.program = child;
  request.command_tail = "exit 3";
  exec::ExecResult first_result;
  auto first = Start(request, first_result);
  // More than a pipe holds: it runs until its output is read.
  request.command_tail = "flood-exit 1000000";
  exec::ExecResult second_result;
  auto second = Start(request, second_result);
  EXPECT_TRUE(first && second);
  if (!first || !second) {
    std::signal(SIGCHLD, saved);
    return;
  }
  EXPECT_EQ(first->Finish([](std::string_view) {}).exit_status, 3);
  first.reset();
  EXPECT_EQ(second->Finish([](std::string_view) {}).exit_status, 5);
  second.reset();
  auto during = std::signal(SIGCHLD, saved);
  EXPECT_EQ(during, SIG_IGN);
}

TEST_P(ExecTest, FilesThatCannotRunAreStartErrors) {
  TempDir dir;
  WriteFileBytes(dir / "PLAIN", "not a program\n");  // no execute bit
  WriteFileBytes(dir / "TEXT.EXE", "not a program either\n");
  std::filesystem::permissions(dir / "TEXT.EXE",
                               std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  WriteFileBytes(dir / "NOINTERP", "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(dir / "NOINTERP",
                               std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  std::filesystem::create_directory(dir / "SUBDIR");
  struct Case {
    std::string program;
    dos::Error error;
  };
  const Case cases[] = {
      {dir / "MISSING.EXE", dos::kFileNotFound},
      {dir / "NODIR/UNZIP", dos::kPathNotFound},
      {dir / "PLAIN", dos::kAccessDenied},
      {dir / "SUBDIR", dos::kAccessDenied},
      {dir / "TEXT.EXE", dos::kInvalidFormat},
      {dir / "NOINTERP", dos::kFileNotFound},
  };
  for (const Case& c : cases) {
    exec::ExecResult result = Run(c.program, "-o GAME.ZIP FILE_ID.DIZ");
    EXPECT_EQ(result.start_error, c.error) << c.program;
    EXPECT_EQ(output_, "") << c.program;
  }
  // A failed start leaves nothing behind that would hold up the next one.
  EXPECT_EQ(Run(Child(), "exit 4").exit_status, 4);
}

TEST_P(ExecTest, ProgramPathIsADosPath) {
  TempDir dir;
  std::filesystem::copy_file(Child(), dir / "child");
  testing_util::ScopedChdir in(dir.path());
  EXPECT_EQ(Run("CHILD", "exit 7").exit_status, 7);
  EXPECT_EQ(Run("C:.\\Child", "exit 8").exit_status, 8);
  // No search along PATH: a bare name is a file in the current directory.
  EXPECT_EQ(Run("true", "").start_error, dos::kFileNotFound);
}

TEST_P(ExecTest, CommandTailIsSplitAtBlanksWithoutAShell) {
  exec::ExecResult result =
      Run("/usr/bin/printf", "[%s]  *.ZIP $HOME 'a b' ;x");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(output_, "[*.ZIP][$HOME]['a][b'][;x]");
  EXPECT_EQ(exec::SplitCommandTail("  e -y  GAME.ARJ FILE_ID.DIZ "),
            (std::vector<std::string>{"e", "-y", "GAME.ARJ", "FILE_ID.DIZ"}));
}

TEST_P(ExecTest, CommandTailIsCutAt126Characters) {
  // "[%s]" and 61 arguments of one letter: 4 + 61 * 2 = 126 characters,
  // then one more that the child never sees.
  std::string tail = "[%s]";
  for (int i = 0; i < 61; ++i) tail += " a";
  tail += " b";
  Run("/usr/bin/printf", tail);
  std::string expected;
  for (int i = 0; i < 61; ++i) expected += "[a]";
  EXPECT_EQ(output_, expected);
}

TEST_P(ExecTest, ChildRunsInTheCurrentDirectoryWithTheEnvironment) {
  TempDir dir;
  testing_util::ScopedChdir in(dir.path());
  ::setenv("NOTEPULL_EXEC_TEST", "inherited", 1);
  Run("/usr/bin/printenv", "NOTEPULL_EXEC_TEST");
  EXPECT_EQ(output_, "inherited\r\n");
  Run("/bin/pwd", "");
  EXPECT_EQ(output_, std::filesystem::canonical(dir.path()).string() + "\r\n");
}

TEST_P(ExecTest, EveryByteComesOutInOrder) {
  TempDir dir;
  std::string bytes;
  for (int c = 0; c < 256; ++c) {
    if (c != '\n') bytes += static_cast<char>(c);
  }
  WriteFileBytes(dir / "bytes", bytes + "\n");
  exec::ExecResult result = Run(Child(), "emit " + (dir / "bytes"));
  EXPECT_EQ(result.exit_status, 0);
  // The line feed comes out as CR LF, as on any terminal.
  EXPECT_EQ(output_, bytes + "\r\n");

  Run(Child(), "interleave");
  EXPECT_EQ(output_, "out1 err1 out2 err2 out3 err3 ");
}

TEST_P(ExecTest, LineFeedsComeOutAsCrLfAndNothingElseChanges) {
  struct Case {
    std::string written;
    std::string seen;
  };
  const Case cases[] = {
      {"a\nb", "a\r\nb"},
      {"\n\n", "\r\n\r\n"},
      {"a\r\nb", "a\r\r\nb"},  // a CR before it stays; the LF still gets one
      {"\r", "\r"},
      {"\t|\b|\x1a|\x7f|\xff", "\t|\b|\x1a|\x7f|\xff"},
      {"no line end", "no line end"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFileBytes(dir / "bytes", c.written);
    EXPECT_EQ(Run(Child(), "emit " + (dir / "bytes")).exit_status, 0);
    EXPECT_EQ(output_, c.seen) << testing::PrintToString(c.written);
  }
}

TEST_P(ExecTest, MegabytesOfOutputArriveWhole) {
  constexpr long kSize = 8L * 1024 * 1024 + 13;
  exec::ExecResult result = Run(Child(), "flood " + std::to_string(kSize));
  EXPECT_EQ(result.exit_status, 0);
  ASSERT_EQ(output_.size(), static_cast<std::size_t>(kSize));
  for (std::size_t i = 0; i < output_.size(); ++i) {
    if (output_[i] != static_cast<char>('A' + i % 26)) {
      ADD_FAILURE() << "byte " << i;
      break;
    }
  }
}

TEST_P(ExecTest, MegabytesOfLinesArriveWithEveryLineEnd) {
  // Lines of every length from 0 to 99, so line ends fall on every offset
  // of the blocks the output is read in.
  std::string written;
  std::string seen;
  for (int i = 0; written.size() < 3 * 1024 * 1024; ++i) {
    std::string line(static_cast<std::size_t>(i % 100),
                     static_cast<char>('a' + i % 26));
    written += line + "\n";
    seen += line + "\r\n";
  }
  TempDir dir;
  WriteFileBytes(dir / "lines", written);
  EXPECT_EQ(Run(Child(), "emit " + (dir / "lines")).exit_status, 0);
  ASSERT_EQ(output_.size(), seen.size());
  EXPECT_TRUE(output_ == seen);
}

TEST_P(ExecTest, WithoutInputTheChildReadsEndOfInputAtOnce) {
  exec::ExecResult result = Run(Child(), "read");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(output_, "EOF after 0\r\n");
  // And it has no terminal of its own to ask on.
  result = Run(Child(), "tty");
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(output_, "no terminal\r\n");
}

TEST_P(ExecTest, EndsWhenSomethingTheChildStartedKeepsItsOutput) {
  // The shell ends at once; the sleep it leaves behind holds the output
  // for ten minutes, unless Exec stops waiting for it.
  exec::ExecResult result = Run("/bin/sh", "-c sleep${IFS}600>&2&echo${IFS}$!");
  EXPECT_EQ(result.start_error, 0);
  EXPECT_EQ(result.exit_status, 0);
  std::string pid = output_.substr(0, output_.find('\r'));
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(std::system(("kill " + pid).c_str()), 0) << "still running";
}

TEST_P(ExecTest, EndsWhenSomethingTheChildStartedKeepsWriting) {
  // What it leaves behind writes a line every 10 ms for ten minutes: the
  // output never pauses, and still Exec returns soon after the child's
  // end.
  exec::ExecResult result = Run(Child(), "linger");
  EXPECT_EQ(result.exit_status, 0);
  std::string pid = output_.substr(0, output_.find('\r'));
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(std::system(("kill " + pid).c_str()), 0) << "still running";
}

// The signal dispositions a child starts with, from its /proc status.
std::string IgnoredAndBlocked(const std::string& status) {
  std::string kept;
  for (const char* key : {"SigBlk:", "SigIgn:"}) {
    const std::size_t at = status.find(key);
    if (at == std::string::npos) return "no " + std::string(key);
    kept += status.substr(at, status.find('\r', at) - at) + " ";
  }
  return kept;
}

TEST_P(ExecTest, ChildStartsWithDefaultSignalsButOnesTheProgramLeavesAlone) {
  // What the program or its caller ignores is the child's default again;
  // SIGUSR1, which the program never touches, stays ignored, as it came.
  const int ignored[] = {SIGPIPE, SIGHUP,  SIGINT,  SIGQUIT,
                         SIGTSTP, SIGTTOU, SIGXFSZ, SIGUSR1};
  std::vector<void (*)(int)> saved;
  for (int sig : ignored) saved.push_back(std::signal(sig, SIG_IGN));
  exec::ExecResult result = Run("/usr/bin/grep", "^Sig /proc/self/status");
  for (std::size_t i = 0; i < std::size(ignored); ++i) {
    std::signal(ignored[i], saved[i]);
  }
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(IgnoredAndBlocked(output_),
            "SigBlk:\t0000000000000000 SigIgn:\t0000000000000200 ");
}

// Holds a file at each of the descriptor numbers given, the ones that were
// there put back afterwards.
class FilesAt {
 public:
  explicit FilesAt(const std::vector<std::pair<int, std::string>>& files) {
    for (const auto& [fd, path] : files) {
      saved_.emplace_back(fd, fcntl(fd, F_DUPFD_CLOEXEC, 100));
      int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (opened != fd) {
        EXPECT_EQ(dup3(opened, fd, O_CLOEXEC), fd);
        ::close(opened);
      }
    }
  }
  ~FilesAt() {
    for (const auto& [fd, copy] : saved_) {
      if (copy < 0) {
        ::close(fd);
      } else {
        dup3(copy, fd, O_CLOEXEC);
        ::close(copy);
      }
    }
  }

 private:
  std::vector<std::pair<int, int>> saved_;
};

TEST_P(ExecTest, PassedFilesReachTheirNumbersFromAnyNumber) {
  TempDir dir;
  WriteFileBytes(dir / "passed", "archive ");
  WriteFileBytes(dir / "reply", "reply");
  struct Case {
    int passed;
    int reply;
  };
  // Already in place, swapped (the reply file where the archive goes) and
  // from far above.
  const Case cases[] = {{3, 4}, {4, 3}, {40, 41}, {41, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.passed << " " << c.reply);
    FilesAt at({{c.passed, dir / "passed"}, {c.reply, dir / "reply"}});
    exec::ExecRequest request;
    request.program = "/bin/cat";
    request.command_tail = "/proc/self/fd/3 /proc/self/fd/4";
    exec::ExecResult result;
    std::unique_ptr<exec::StartedChild> child = exec::Prepare(request, result);
    ASSERT_TRUE(child);
    ASSERT_EQ(child->Spawn(-1, c.passed, c.reply), dos::kOk);
    output_.clear();
    result = child->Finish([this](std::string_view b) { output_ += b; });
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(output_, "archive reply");
  }
}

using ExecPathTest = ExecFixture;

TEST_F(ExecPathTest, TheChildHasATerminalOnlyWhereItsOutputIsShown) {
  struct Case {
    exec::ChildOutput output;
    std::uint16_t status;  // of `test -t 1`: 0 when standard output is one
  };
  // The in-process run shows no screen, so the choice left to Exec is the
  // pipe.
  const Case cases[] = {
      {exec::ChildOutput::kAuto, 1},
      {exec::ChildOutput::kPipe, 1},
      {exec::ChildOutput::kTerminal, 0},
  };
  for (const Case& c : cases) {
    exec::SetChildOutput(c.output);
    EXPECT_EQ(Run("/usr/bin/test", "-t 1").exit_status, c.status)
        << static_cast<int>(c.output);
  }
}

TEST_F(ExecPathTest, TerminalIsSizedToTheWindow) {
  exec::SetChildOutput(exec::ChildOutput::kTerminal);
  Run("/bin/stty", "-F /dev/stdout size", 75, 13);
  EXPECT_EQ(output_, "13 75\r\n");
}

}  // namespace
