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
#include "platform/runtime.h"
#include "platform/session.h"
#include "tests/fuzz/fuzz_dir.h"

namespace {

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True when `after` is `before` with one contiguous run of bytes removed.
bool IsOneCut(const std::string& before, const std::string& after) {
  if (after.size() > before.size()) return false;
  std::size_t head = 0;
  while (head < after.size() && before[head] == after[head]) ++head;
  std::size_t cut = before.size() - after.size();
  return before.compare(head + cut, std::string::npos, after, head) == 0;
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
  platform::StartSession({.use_terminal = false});
  rt::RunAsProgram([&] {
    std::uint16_t line = FindEntryLine(name);
    if (line != 0) DeleteLine(line);
  });
  platform::EndSession();
  std::string after = ReadAll("DESCRIPT.ION");
  if (!IsOneCut(before, after)) std::abort();
  // Only a whole line goes: what was cut starts at the file's start or
  // after a line end.
  if (after.size() != before.size()) {
    std::size_t head = 0;
    while (head < after.size() && before[head] == after[head]) ++head;
    if (head > 0 && before[head - 1] != '\n' && before[head - 1] != '\r') {
      std::abort();
    }
    // And exactly one line: no line end inside what was cut.
    std::string cut = before.substr(head, before.size() - after.size());
    if (cut.ends_with("\r\n")) {
      cut.resize(cut.size() - 2);
    } else if (cut.ends_with("\n") || cut.ends_with("\r")) {
      cut.pop_back();
    }
    if (cut.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  return 0;
}
