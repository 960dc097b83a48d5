// A stand-in archiver for the batch tests, called as unzip or arj is:
//
//   fake_archiver -C -o -P PASSWORD NAME FILE_ID.DIZ   (as unzip)
//   fake_archiver e -y -p -2h NAME PATTERN         (as arj)
//
// in the extraction directory, a subdirectory of the archive's directory,
// where NAME is a link to the archive.
//
// Any other call ends with exit code 100.
//
// The "archive" NAME is a plain file that says what to do.  Unless its
// first line is a command, its bytes become FILE_ID.DIZ here and the
// exit code is 0.  A first line "#!fake COMMAND" does
// COMMAND instead; the bytes after that line are the FILE_ID.DIZ text of
// the commands that extract one:
//
//   exit N         exits with code N, extracts nothing
//   signal N       extracts, then ends by signal N
//   hang           writes "hanging", then waits until a signal ends it
//   flood N        writes N numbered lines of 19 bytes, then "flood end",
//                  waits for a line on its input, then extracts
//   mark FILE MS   creates FILE in the archive's directory, sleeps MS
//                  milliseconds, then extracts
//   link TARGET    makes FILE_ID.DIZ a symbolic link to TARGET
//   fifo           makes FILE_ID.DIZ a FIFO
//   dir            makes FILE_ID.DIZ a directory
//
// An existing FILE_ID.DIZ is replaced, as unzip -o and arj -y do.  With
// NOTEPULL_FAKE_ARCHIVER_LOG set, every call appends its arguments to that
// file, each followed by '|', one call a line.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

constexpr char kCommand[] = "#!fake ";

// Where FILE_ID.DIZ goes: the working directory.
const std::string g_diz = "FILE_ID.DIZ";

void LogArguments(int argc, char** argv) {
  const char* log = std::getenv("NOTEPULL_FAKE_ARCHIVER_LOG");
  if (log == nullptr) return;
  std::FILE* out = std::fopen(log, "ab");
  if (out == nullptr) return;
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s|", argv[i]);
  std::fputc('\n', out);
  std::fclose(out);
}

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void RemoveDiz() {
  if (unlink(g_diz.c_str()) != 0) rmdir(g_diz.c_str());
}

int Extract(const std::string& text) {
  RemoveDiz();
  std::FILE* out = std::fopen(g_diz.c_str(), "wb");
  if (out == nullptr) return 50;
  std::fwrite(text.data(), 1, text.size(), out);
  return std::fclose(out) == 0 ? 0 : 50;
}

void SleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

int Flood(long lines) {
  for (long line = 1; line <= lines; ++line) {
    std::printf("flood line %07ld\n", line);
  }
  std::printf("flood end\n");
  std::fflush(stdout);
  char answer[64];
  return std::fgets(answer, sizeof answer, stdin) != nullptr ? 0 : 82;
}

}  // namespace

int main(int argc, char** argv) {
  LogArguments(argc, argv);
  const char* archive = nullptr;
  // NOLINTNEXTLINE(bugprone-branch-clone): the unzip call, the arj call
  if (argc == 7 && std::strcmp(argv[1], "-C") == 0) {
    archive = argv[5];
  } else if (argc == 7 && std::strcmp(argv[1], "e") == 0) {
    archive = argv[5];
  } else {
    return 100;
  }
  const std::string bytes = ReadAll(archive);
  if (bytes.rfind(kCommand, 0) != 0) return Extract(bytes);

  std::size_t end = bytes.find('\n');
  std::string first = bytes.substr(0, end);
  std::string text = end == std::string::npos ? "" : bytes.substr(end + 1);
  std::istringstream command(first.substr(std::strlen(kCommand)));
  std::string verb;
  command >> verb;
  if (verb == "exit") {
    int code = 0;
    command >> code;
    return code;
  }
  if (verb == "signal") {
    int sig = 0;
    command >> sig;
    Extract(text);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return 101;
  }
  if (verb == "hang") {
    std::printf("hanging\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (verb == "flood") {
    long count = 0;
    command >> count;
    int code = Flood(count);
    return code != 0 ? code : Extract(text);
  }
  if (verb == "mark") {
    std::string file;
    long ms = 0;
    command >> file >> ms;
    file = "../" + file;
    if (std::FILE* mark = std::fopen(file.c_str(), "wb")) std::fclose(mark);
    SleepMs(ms);
    return Extract(text);
  }
  RemoveDiz();
  if (verb == "link") {
    std::string target;
    command >> target;
    return symlink(target.c_str(), g_diz.c_str()) == 0 ? 0 : 50;
  }
  if (verb == "fifo") return mkfifo(g_diz.c_str(), 0644) == 0 ? 0 : 50;
  if (verb == "dir") return mkdir(g_diz.c_str(), 0755) == 0 ? 0 : 50;
  return 101;
}
