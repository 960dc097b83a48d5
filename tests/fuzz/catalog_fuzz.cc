// Catalog line removal on arbitrary DESCRIPT.ION bytes: finding a name and
// removing its line never loses or alters any other byte of the file, and
// never empties a file that held other lines.
//
// Input: the first byte picks the name (one of a few), the rest is the
// catalog.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "catalog/catalog.h"
#include "platform/core/runtime.h"
#include "platform/session.h"
#include "tests/fuzz/fuzz_dir.h"

namespace {

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True when `cut`, the bytes removed at `at`, is one whole line: it starts
// at the file's start or after a line end, and holds no line end but the
// one that closes it.
bool IsWholeLine(const std::string& before, std::size_t at, std::string cut) {
  if (at > 0 && before[at - 1] != '\n' && before[at - 1] != '\r') return false;
  if (cut.ends_with("\r\n")) {
    cut.resize(cut.size() - 2);
  } else if (cut.ends_with("\n") || cut.ends_with("\r")) {
    cut.pop_back();
  }
  return cut.find_first_of("\r\n") == std::string::npos;
}

// True when `after` is `before` with nothing or one whole line removed.
// Equal neighbouring bytes can make the place of the cut ambiguous; any
// place that explains the result will do.
bool IsOneLineCut(const std::string& before, const std::string& after) {
  if (after == before) return true;
  if (after.size() > before.size()) return false;
  std::size_t cut = before.size() - after.size();
  std::size_t prefix = 0;
  while (prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < after.size() && before[before.size() - 1 - suffix] ==
                                      after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  if (prefix + suffix < after.size()) return false;
  std::size_t first = after.size() - suffix;
  for (std::size_t at = first; at <= prefix; ++at) {
    if (IsWholeLine(before, at, before.substr(at, cut))) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  fuzz::EnterFuzzDirectory();
  static const char* kNames[] = {"FOO.ZIP", "foo.zip", "A", "B.TXT"};
  const char* name = kNames[data[0] % 4];
  std::string before(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    std::ofstream out("DESCRIPT.ION", std::ios::binary | std::ios::trunc);
    out.write(before.data(), static_cast<std::streamsize>(before.size()));
  }
  session::StartSession({.use_terminal = false});
  runtime::RunAsProgram([&] {
    std::uint16_t line = FindEntryLine(name);
    if (line != 0) DeleteLine(line);
  });
  session::EndSession();
  std::string after = ReadAll("DESCRIPT.ION");
  if (!IsOneLineCut(before, after)) std::abort();
  return 0;
}
