// notepull-config EXE ARJPATH PKUNZIPPATH NODESCTEXT: writes the three
// settings into the notepull executable EXE (a host path), as the setup form
// would, without the form: for scripts, packagers and tests.
// notepull-config --show EXE prints them; --help the usage.
//
// EXE must be a notepull as built: its size equal to the size stamped into
// it and its three tags present; otherwise it is left alone.  The archiver
// paths must be absolute, as the batch runs them from any directory.  Exit
// code 0 when written (or shown), 1 when refused, 2 for wrong arguments, 3
// when a file operation failed (the file is then unchanged as well).

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/session.h"
#include "report/error_text.h"
#include "setup/config.h"

namespace {

constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

/// The setting as the form would leave it, the rest of the record blank so
/// the file's bytes depend on the value alone.
template <std::size_t N>
void SetSlot(ShortString<N>& slot, std::string_view value) {
  for (char& c : slot.chars) c = ' ';
  slot.Assign(value);
}

constexpr char kUsageText[] =
    "usage: notepull-config EXE ARJPATH PKUNZIPPATH NODESCTEXT\n"
    "       notepull-config --show EXE\n"
    "Writes the ARJ path, the PKUNZIP (unzip) path and the text for files\n"
    "without FILE_ID.DIZ into the notepull executable EXE; --show prints\n"
    "them.  The paths are absolute paths of the programs.\n";

/// The usage text on standard error, for wrong arguments.
int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

/// The DOS form of the host path `arg`, made absolute; unset when it
/// cannot be.
std::optional<std::string> ExeOf(const char* arg) {
  std::error_code error;
  std::filesystem::path host = std::filesystem::absolute(arg, error);
  if (error) return std::nullopt;
  return paths::DosFormOf(host.lexically_normal().string());
}

/// Prints the three settings stored in `exe`.
int Show(const char* arg) {
  std::optional<std::string> exe = ExeOf(arg);
  if (!exe) return Usage();
  session::SessionOptions options;
  options.keys = std::vector<key_codes::Key>{};
  options.use_terminal = false;
  session::StartSession(options);
  bool found = false;
  int code = runtime::RunAsProgram([&] {
    files::ByteFile file;
    runtime::Check(file.Open(*exe, files::Access::kRead));
    found = SeekTag(file, g_config.tag_a.view());
    std::size_t got = 0;
    if (found) {
      runtime::Check(file.Read(&ArjPath(), sizeof ArjPath(), got));
      found = SeekTag(file, g_config.tag_b.view());
    }
    if (found) {
      runtime::Check(file.Read(&PkunzipPath(), sizeof PkunzipPath(), got));
      found = SeekTag(file, g_config.tag_c.view());
    }
    if (found) {
      runtime::Check(file.Read(&NoDescText(), sizeof NoDescText(), got));
    }
    runtime::Check(file.Close());
  });
  session::EndSession();
  if (code != 0) {
    std::fprintf(stderr, "notepull-config: %s: run-time error %d, %s\n", arg,
                 code, DosErrorText(static_cast<std::uint16_t>(code)).c_str());
    return kFailed;
  }
  if (!found) {
    std::fprintf(stderr, "notepull-config: %s is not a notepull executable\n",
                 arg);
    return kRefused;
  }
  std::printf("ARJ path:     %s\nPKUNZIP path: %s\nNo FILE_ID.DIZ: %s\n",
              ArjPath().str().c_str(), PkunzipPath().str().c_str(),
              NoDescText().str().c_str());
  return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" ||
                    std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsageText, stdout);
    return kWritten;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--show") return Show(argv[2]);
  if (argc != 5) return Usage();
  const std::string_view arj = argv[2];
  const std::string_view pkunzip = argv[3];
  const std::string_view no_desc = argv[4];
  // The batch starts the archivers from the directory it works in: a path
  // relative to where this tool runs would name nothing there.
  for (std::string_view path : {arj, pkunzip}) {
    if (!std::filesystem::path(path).is_absolute()) {
      std::fprintf(stderr,
                   "notepull-config: %.*s: Program not found! Give the "
                   "absolute path of the program.\n",
                   static_cast<int>(path.size()), path.data());
      return kUsage;
    }
  }
  if (arj.size() > ArjPath().kCapacity ||
      pkunzip.size() > PkunzipPath().kCapacity ||
      no_desc.size() > NoDescText().kCapacity) {
    std::fprintf(stderr,
                 "notepull-config: the paths hold at most %zu characters, "
                 "the text %zu\n",
                 ArjPath().kCapacity, NoDescText().kCapacity);
    return kUsage;
  }
  std::optional<std::string> exe_path = ExeOf(argv[1]);
  if (!exe_path) return Usage();
  const std::string exe = *exe_path;

  session::SessionOptions options;
  options.keys = std::vector<key_codes::Key>{};
  options.use_terminal = false;
  session::StartSession(options);
  std::optional<ConfigWrite> result;
  int code = runtime::RunAsProgram([&] {
    {
      // A file that cannot be read is a failure, not a refusal.
      files::ByteFile file;
      runtime::Check(file.Open(exe, files::Access::kRead));
    }
    // The file's own stamp stands for the size it was built with.
    std::optional<std::uint32_t> expected = StampedExeSize(exe);
    if (!expected) {
      result = ConfigWrite::kRefused;
      return;
    }
    SetSlot(ArjPath(), arj);
    SetSlot(PkunzipPath(), pkunzip);
    SetSlot(NoDescText(), no_desc);
    result = WriteConfiguration(exe, *expected);
  });
  session::EndSession();

  if (code != 0 || !result) {
    const std::string& why = runtime::Status().explanation;
    if (!why.empty())
      std::fprintf(stderr, "notepull-config: %s\n", why.c_str());
    std::fprintf(stderr, "notepull-config: %s: run-time error %d, %s\n",
                 argv[1], code,
                 DosErrorText(static_cast<std::uint16_t>(code)).c_str());
    return kFailed;
  }
  if (*result == ConfigWrite::kRefused) {
    std::fprintf(stderr,
                 "notepull-config: %s is not a notepull executable as built "
                 "(its size or its configuration tags differ); left "
                 "unchanged\n",
                 argv[1]);
    return kRefused;
  }
  return kWritten;
}
