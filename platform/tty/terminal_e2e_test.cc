// The terminal end to end: a small program on a real pseudo-terminal (and
// in tmux) takes the screen, draws, reads keys and ends in every way a
// program can; the terminal always comes back.  The program is this test
// binary's TerminalChild.DISABLED_Program, NOTEPULL_TERMINAL_CHILD its job.

#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "platform/core/runtime.h"
#include "platform/session.h"
#include "platform/tty/bios.h"
#include "platform/tty/console.h"
#include "platform/tty/terminal.h"
#include "tests/pty_run.h"

namespace {

using testing_pty::PlainText;
using testing_pty::PtyResult;
using testing_pty::PtyRun;
using testing_pty::PtyStep;

// readlink adds no terminating zero, so the string is built from the returned length. A failed or
// empty read gives "".
std::string SelfPath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// Runs this same test binary again, filtered to the one disabled test; the mode travels in the
// environment because gtest owns the command line. The 15-second limit bounds a child that waits
// for a key nobody sends.
PtyRun ChildRun(const std::string& mode) {
  PtyRun run;
  run.program = SelfPath();
  run.args = {"--gtest_also_run_disabled_tests",
              "--gtest_filter=TerminalChild.DISABLED_Program",
              "--gtest_color=no"};
  run.env = {"NOTEPULL_TERMINAL_CHILD=" + mode};
  run.timeout_ms = 15000;
  return run;
}

// The termination handler of the small program, in the shape of the real
// one: "Program ended." in white, or the abort report on a reset screen.
void ReportOnExit() {
  // SetVideoMode drops the console text kept so far, so after an error only the two report lines
  // are printed once the terminal is back.
  if (runtime::Status().error_addr) {
    bios::SetVideoMode(3);
    console::TextAttr() = 15;
    console::WriteLn("Error: report");
    console::WriteLn("Program Aborted!");
    console::TextAttr() = 7;
    runtime::Status().error_addr.reset();
    return;
  }
  console::TextAttr() = 15;
  console::WriteLn("Program ended.");
  console::TextAttr() = 7;
}

// Disabled so that an ordinary test run skips it: it takes over the terminal and ends the whole
// process with its own exit code. Only ChildRun's flags start it.
TEST(TerminalChild, DISABLED_Program) {
  const char* mode_env = std::getenv("NOTEPULL_TERMINAL_CHILD");
  std::string mode = mode_env ? mode_env : "";
  session::StartSession({.args = {}, .keys = {}, .use_terminal = true});
  int code = runtime::RunAsProgram([&mode] {
    (void)runtime::AtExit(ReportOnExit);
    console::WriteLn("before the screen");
    if (mode == "usage") return;
    console::ClrScr();
    // Written straight to video memory, past the console: these two cells show on the screen but
    // are not among the lines printed after it.
    bios::CellAt(0, 0) = {219, 0x17};
    bios::CellAt(1, 0) = {198, 0x17};
    bios::LoadUserFont(nullptr);
    console::GotoXY(5, 3);
    console::TextAttr() = 0x1E;
    console::Write("on the screen");
    console::TextAttr() = 7;
    if (mode == "crash") {
      // The crash handler writes only the restore sequence and draws nothing, so the frame has to
      // go out before the signal.
      terminal::PresentScreen(false);
      // The crash is intended, so it should leave no core file behind.
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      raise(SIGSEGV);
    }
    if (mode == "runerror") runtime::RunError(2);
    // The handler only notes the request and raise returns; the run goes on to the read below and
    // ends there, before any "key" text is written.
    if (mode == "sigterm") raise(SIGTERM);
    std::uint8_t key = console::ReadKey();
    // An extended key arrives as two reads, 0 and then its code: F10 gives 0 and 68, Up gives 0
    // and 72.
    std::uint8_t second = key == 0 ? console::ReadKey() : 0;
    console::GotoXY(1, 10);
    console::Write("key " + std::to_string(key) + " " + std::to_string(second));
    console::ReadKey();  // waits for the end of input or a break
  });
  // Ends the session first, so the terminal is given back, then exits from inside the test body:
  // gtest prints no result lines, and the program's code becomes the exit status the parent
  // checks.
  session::EndSession();
  std::exit(code);
}

bool TerminalGivenBack(const PtyResult& r) {
  // Raw mode clears both flags, so both must be set again when the child has ended.
  return (r.final_lflag & ICANON) != 0 && (r.final_lflag & ECHO) != 0;
}

TEST(PtyRun, TypesKeysAndCollectsTheOutput) {
  PtyRun run;
  run.program = "/bin/sh";
  run.args = {"-c", "echo ready; read a; echo \"got $a\"; exit 3"};
  // The terminal turns the typed carriage return into a newline, which completes the shell's read.
  run.steps = {{"ready", 0, "abc\r"}};
  PtyResult r = testing_pty::RunOnPty(run);
  ASSERT_EQ(r.error, "");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(PlainText(r.output).find("got abc"), std::string::npos);
}

TEST(PtyRun, NeverHangs) {
  PtyRun run;
  run.program = "/bin/sleep";
  run.args = {"30"};
  // Far shorter than the 30-second sleep, so only the runner's own kill can end the child.
  run.timeout_ms = 300;
  PtyResult r = testing_pty::RunOnPty(run);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(TerminalEndToEnd, LinesBeforeTheScreenIsTakenAreOrdinaryLines) {
  PtyResult r = testing_pty::RunOnPty(ChildRun("usage"));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.exit_code, 0);
  // The "usage" job returns before ClrScr, so the alternate screen is never entered.
  EXPECT_EQ(r.output.find("\x1b[?1049h"), std::string::npos);
  // Attribute 15 has the bright bit 08h, which ordinary lines show as bold; the colour itself is
  // not sent. The terminal adds the \r before each \n.
  EXPECT_NE(r.output.find("before the screen\r\n\x1b[1mProgram ended.\x1b[0m"
                          "\r\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(TerminalGivenBack(r));
}

TEST(TerminalEndToEnd, TheScreenIsDrawnAndGivenBackWithTheLastLines) {
  PtyRun run = ChildRun("keys");
  // F10, then the end of input is Ctrl-Break.
  run.steps = {{"on the screen", 50, "\x1b[21~"}, {"key 0 68", 50, "\x03"}};
  PtyResult r = testing_pty::RunOnPty(run);
  ASSERT_EQ(r.error, "");
  ASSERT_FALSE(r.timed_out) << PlainText(r.output);
  EXPECT_EQ(r.exit_code, 255);
  std::size_t enter = r.output.find("\x1b[?1049h");
  std::size_t leave = r.output.find("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(r.output.find("before the screen"), enter);
  std::string screen = r.output.substr(enter, leave - enter);
  // Characters 219 and 198 in the user font. Both cells have attribute 17h and lie side by side,
  // so no colour or cursor sequence comes between the glyphs.
  EXPECT_NE(screen.find("\u2588\u258F"), std::string::npos);  // font
  EXPECT_NE(screen.find("on the screen"), std::string::npos);
  // After the terminal is back: the lines since the screen was cleared.
  std::string after = r.output.substr(leave);
  // Console text keeps no screen positions: the two writes make one line.
  EXPECT_EQ(PlainText(after), "on the screenkey 0 68^C\nProgram ended.\n");
  // That line was printed at once, before the screen was taken, so it must not come a second time.
  EXPECT_EQ(after.find("before the screen"), std::string::npos);
  EXPECT_TRUE(TerminalGivenBack(r));
}

TEST(TerminalEndToEnd, ARunTimeErrorShowsTheReportAfterTheTerminalIsBack) {
  PtyResult r = testing_pty::RunOnPty(ChildRun("runerror"));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.exit_code, 2);
  std::size_t leave = r.output.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(PlainText(r.output.substr(leave)),
            "Error: report\nProgram Aborted!\n");
  EXPECT_TRUE(TerminalGivenBack(r));
}

TEST(TerminalEndToEnd, SigtermActsAsCtrlBreak) {
  PtyResult r = testing_pty::RunOnPty(ChildRun("sigterm"));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.exit_code, 255);
  std::size_t leave = r.output.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(PlainText(r.output.substr(leave)),
            "on the screen^C\nProgram ended.\n");
  EXPECT_TRUE(TerminalGivenBack(r));
}

TEST(TerminalEndToEnd, ACrashStillGivesTheTerminalBack) {
  PtyResult r = testing_pty::RunOnPty(ChildRun("crash"));
  ASSERT_EQ(r.error, "");
  // The handler restores the default action and raises the signal again, so the parent sees the
  // real cause of death and not an exit code.
  EXPECT_EQ(r.signal, SIGSEGV);
  std::size_t enter = r.output.find("\x1b[?1049h");
  // Searches from the end, for the last time the screen was left.
  std::size_t leave = r.output.rfind("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, leave);
  EXPECT_TRUE(TerminalGivenBack(r));
}

TEST(TerminalEndToEnd, TmuxShowsTheColoursAndKeepsTheLastLines) {
  if (!testing_pty::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  PtyRun child = ChildRun("keys");
  std::vector<std::string> command = {child.program};
  command.insert(command.end(), child.args.begin(), child.args.end());
  // Exactly the 80x25 the writer needs: a smaller pane would show the size notice instead of the
  // text awaited below.
  testing_pty::TmuxSession tmux(command, 80, 25, "", child.env);
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitFor("on the screen")) << tmux.Capture();
  std::string coloured = tmux.Capture(true);
  // Yellow on blue, attribute 1Eh, as the nearest 256-colour entries.
  EXPECT_NE(coloured.find("\x1b[38;5;227m\x1b[48;5;19mon the screen"),
            std::string::npos)
      << coloured;
  tmux.SendKeys({"Up"});
  ASSERT_TRUE(tmux.WaitFor("key 0 72")) << tmux.Capture();
  tmux.SendKeys({"C-c"});
  EXPECT_EQ(tmux.WaitExit(), 255) << tmux.Capture();
  std::string shown = tmux.Capture();
  EXPECT_NE(shown.find("key 0 72^C\nProgram ended."), std::string::npos)
      << shown;
}

}  // namespace
