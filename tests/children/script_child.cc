// A child program for the tests of program execution and of the archiver
// window: it does one scripted thing, named by its first argument.
//
//   emit FILE     writes the bytes of FILE to standard output
//   exit N        exits with code N
//   sigint        ends by SIGINT
//   sigkill       ends by SIGKILL
//   abort         ends by SIGABRT
//   flood N       writes N bytes of 'A' to 'Z' over and over, no line ends
//   flood-exit N  the same, then exits with 5
//   read          reads standard input to its end, then says how much came
//   tty           asks for a line on /dev/tty, as a password prompt does
//   interleave    writes to standard output and standard error by turns
//   linger        leaves a process behind that writes a line to standard
//                 output every 10 ms for ten minutes, says its pid, ends

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Emit(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return 2;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    std::fwrite(buffer, 1, n, stdout);
  }
  std::fclose(in);
  std::fflush(stdout);
  return 0;
}

int Flood(long count) {
  std::string block;
  for (int i = 0; i < 26 * 512; ++i) block += static_cast<char>('A' + i % 26);
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(
        std::min<long>(count, static_cast<long>(block.size())));
    std::fwrite(block.data(), 1, n, stdout);
    count -= static_cast<long>(n);
  }
  std::fflush(stdout);
  return 0;
}

int ReadAll() {
  long count = 0;
  while (std::fgetc(stdin) != EOF) ++count;
  std::printf("EOF after %ld\n", count);
  return 0;
}

int AskTty() {
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) {
    std::printf("no terminal\n");
    return 5;
  }
  std::fputs("password:", tty);
  std::fflush(tty);
  char line[256];
  bool got = std::fgets(line, sizeof line, tty) != nullptr;
  std::fclose(tty);
  std::printf(got ? "answered\n" : "no answer\n");
  return got ? 0 : 82;
}

int Interleave() {
  for (int i = 1; i <= 3; ++i) {
    std::fprintf(stdout, "out%d ", i);
    std::fflush(stdout);
    std::fprintf(stderr, "err%d ", i);
    std::fflush(stderr);
  }
  return 0;
}

int Linger() {
  std::fflush(stdout);
  // It starts writing once its pid has been said, so the pid comes first.
  int said[2];
  if (pipe(said) != 0) return 3;
  pid_t pid = fork();
  if (pid < 0) return 3;
  if (pid == 0) {
    close(said[1]);
    char c;
    if (read(said[0], &c, 1) != 1) _exit(0);
    for (int i = 0; i < 60000; ++i) {
      if (write(STDOUT_FILENO, "x\n", 2) != 2) _exit(0);
      usleep(10000);
    }
    _exit(0);
  }
  close(said[0]);
  std::printf("%d\n", static_cast<int>(pid));
  std::fflush(stdout);
  if (write(said[1], "go", 1) != 1) return 3;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string mode = argv[1];
  const char* arg = argc > 2 ? argv[2] : "";
  if (mode == "emit") return Emit(arg);
  if (mode == "exit") return std::atoi(arg);
  if (mode == "sigint") std::raise(SIGINT);
  if (mode == "sigkill") std::raise(SIGKILL);
  if (mode == "abort") std::abort();
  if (mode == "flood") return Flood(std::atol(arg));
  if (mode == "flood-exit") return Flood(std::atol(arg)) + 5;
  if (mode == "read") return ReadAll();
  if (mode == "tty") return AskTty();
  if (mode == "interleave") return Interleave();
  if (mode == "linger") return Linger();
  return 101;
}
