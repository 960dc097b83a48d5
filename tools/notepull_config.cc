// notepull-config EXE ARJPATH PKUNZIPPATH NODESCTEXT: writes the three
// settings into the notepull executable EXE (a host path), as the setup form
// would, without the form: for scripts, packagers and tests.
//
// EXE must be a notepull as built: its size equal to the size stamped into
// it and its three tags present; otherwise it is left alone.  Exit code 0
// when written, 1 when refused, 2 for wrong arguments, 3 when a file
// operation failed (the file is then unchanged as well).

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

int Usage() {
  std::fprintf(stderr,
               "usage: notepull-config EXE ARJPATH PKUNZIPPATH NODESCTEXT\n"
               "Writes the ARJ path, the PKUNZIP (unzip) path and the text "
               "for files\nwithout FILE_ID.DIZ into the notepull executable "
               "EXE.\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  const std::string_view arj = argv[2];
  const std::string_view pkunzip = argv[3];
  const std::string_view no_desc = argv[4];
  if (arj.size() > ArjPath().kCapacity ||
      pkunzip.size() > PkunzipPath().kCapacity ||
      no_desc.size() > NoDescText().kCapacity) {
    std::fprintf(stderr,
                 "notepull-config: the paths hold at most %zu characters, "
                 "the text %zu\n",
                 ArjPath().kCapacity, NoDescText().kCapacity);
    return kUsage;
  }
  std::error_code error;
  std::filesystem::path host = std::filesystem::absolute(argv[1], error);
  if (error) return Usage();
  const std::string exe = paths::DosFormOf(host.lexically_normal().string());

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
