// The batch's grouped commits on arbitrary DESCRIPT.ION bytes: files filed
// one after another (StartCatalogGroups, ReplaceCatalogEntry), committed
// in groups as the batch commits them (CommitCatalog,
// CommitCatalogIfItChanges, EndCatalogGroups), leave after every commit
// byte for byte what the per-file work leaves (tests/catalog_model.h);
// one that may wait leaves either that or the file as it was.
//
// Input: byte 0 says whether there is a catalog (bit 0) and how many
// changes follow (1 to 16, from bits 1 to 4); then one byte per change:
// the name (bits 0 to 2), the entry's text (bits 3 and 4; 3 is a text with
// a line break of its own) and what follows it (bits 5 and 6: nothing, a
// commit, a commit that may wait); the rest is the catalog.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catalog_changes.h"
#include "platform/core/runtime.h"
#include "platform/session.h"
#include "tests/catalog_model.h"
#include "tests/fuzz/fuzz_dir.h"

namespace {

std::optional<std::string> ReadCatalog() {
  std::ifstream in(std::string(catalog::kCatalogFile), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  fuzz::EnterFuzzDirectory();
  static const char* kNames[] = {"FOO.ZIP", "foo.zip", "A",     "B.TXT",
                                 "a.zip",   "A.ZIP",   "C.ZIP", "NEW.ZIP"};
  static const char* kTexts[] = {" one\r\n", " two\r\n", " three\r\n",
                                 " two\nlines\r\n"};
  const bool has_catalog = (data[0] & 1) != 0;
  std::size_t changes = 1 + ((data[0] >> 1) & 15);
  if (changes > size - 1) changes = size - 1;
  const std::uint8_t* script = data + 1;
  std::optional<std::string> model;
  std::remove(std::string(catalog::kCatalogFile).c_str());
  if (has_catalog) {
    model = std::string(reinterpret_cast<const char*>(script + changes),
                        size - 1 - changes);
    std::ofstream out(std::string(catalog::kCatalogFile),
                      std::ios::binary | std::ios::trunc);
    out.write(model->data(), static_cast<std::streamsize>(model->size()));
  }

  session::StartSession({.use_terminal = false});
  const int code = runtime::RunAsProgram([&] {
    catalog::StartCatalogGroups();
    for (std::size_t i = 0; i < changes; ++i) {
      const std::string name = kNames[script[i] & 7];
      const std::string entry = name + kTexts[(script[i] >> 3) & 3];
      catalog::ReplaceCatalogEntry(name, entry);
      ModelChange(model, name, entry);
      switch ((script[i] >> 5) & 3) {
        case 1:
          catalog::CommitCatalog();
          if (ReadCatalog() != model) std::abort();
          break;
        case 2: {
          const std::optional<std::string> was = ReadCatalog();
          catalog::CommitCatalogIfItChanges();
          const std::optional<std::string> now = ReadCatalog();
          if (now != model && now != was) std::abort();
          break;
        }
        default:
          break;
      }
    }
    catalog::EndCatalogGroups();
  });
  session::EndSession();
  if (code != 0) std::abort();
  if (ReadCatalog() != model) std::abort();
  if (std::ifstream(std::string(catalog::kCatalogTempFile))) std::abort();
  return 0;
}
