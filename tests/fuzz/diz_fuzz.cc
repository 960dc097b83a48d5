// The DIZ entry builder on arbitrary FILE_ID.DIZ bytes: the entry is always
// one well-formed catalog line: the name, one blank, n segments of 40
// characters without blank, CR or LF (n at most 19), then CR LF, and it
// follows what was in the catalog before.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "catalog/entry_writer.h"
#include "config/config.h"
#include "platform/core/runtime.h"
#include "platform/session.h"
#include "tests/fuzz/fuzz_dir.h"

namespace {

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  fuzz::EnterFuzzDirectory();
  const std::string kName = "GAME.ZIP";
  const std::string kOld = "OTHER.ZIP old entry\r\n";
  WriteAll("DESCRIPT.ION", kOld);
  WriteAll("FILE_ID.DIZ",
           std::string(reinterpret_cast<const char*>(data), size));
  session::StartSession({.use_terminal = false});
  const std::string default_text = config::LoadedSettings().no_desc_text.str();
  int code =
      runtime::RunAsProgram([&] { catalog::ProcessDiz(kName, default_text); });
  session::EndSession();
  if (code != 0) std::abort();
  std::string catalog = ReadAll("DESCRIPT.ION");
  if (catalog.compare(0, kOld.size(), kOld) != 0) std::abort();
  std::string entry = catalog.substr(kOld.size());
  std::size_t head = kName.size() + 1;
  if (entry.size() < head + 2) std::abort();
  if (entry.compare(0, head, kName + " ") != 0) std::abort();
  if (entry.compare(entry.size() - 2, 2, "\r\n") != 0) std::abort();
  std::string description = entry.substr(head, entry.size() - head - 2);
  if (description.size() % 40 != 0 || description.size() > 19 * 40) {
    std::abort();
  }
  for (char c : description) {
    if (c == ' ' || c == '\r' || c == '\n') std::abort();
  }
  return 0;
}
