// Finding and removing one line of DESCRIPT.ION in catalogs of 1,000,
// 10,000 and 100,000 lines, for the middle line and the last line.
//
//   cmake --build build --target catalog_bench && build/catalog_bench
//
// Each case writes its catalog in a fresh temporary directory, which is the
// working directory while it runs.  The catalog holds default entries and,
// on every tenth line, an entry built from a 19-line FILE_ID.DIZ (773
// bytes), as a directory of archives gets them.  DeleteLine rewrites the
// catalog, so every iteration puts the original back first, outside the
// timing.
//
// BM_RewriteFloor is the floor under any line removal that writes a new
// catalog and renames it over the old one: the whole file copied to a new
// file and renamed, with no look at the bytes, by read and write through a
// buffer of 64 KiB or 1 MiB, or inside the kernel by copy_file_range; and,
// as a yardstick, with the old catalog erased before the rename.
//
// The cases call FindCatalogLine and RemoveCatalogLine, which FindEntryLine
// and DeleteLine are 16-bit wrappers of (the line numbers of a 100,000-line
// catalog do not fit in 16 bits); the work on the file is the same.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "platform/core/runtime.h"
#include "platform/session.h"
#include "tests/catalog_lines.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPristine = "catalog.orig";

std::string NameOf(std::int64_t line) {
  return "F" + std::to_string(line) + ".ZIP";
}

void WriteCatalog(const fs::path& path, std::int64_t lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::int64_t n = 1; n <= lines; ++n) {
    std::string line = NameOf(n) + " ";
    if (n % 10 == 3) {
      line += std::string(40 * 19, '\xff');
    } else {
      line += "<No Description Found>";
    }
    line += "\r\n";
    out << line;
  }
}

// A temporary working directory with the catalog of the case in it and a
// session of the platform started; both undone when the case ends.
class CatalogDir {
 public:
  explicit CatalogDir(std::int64_t lines)
      : saved_(fs::current_path()),
        dir_(fs::temp_directory_path() /
             ("notepull-catalog-bench-" + std::to_string(lines))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    WriteCatalog(kPristine, lines);
    Restore();
    session::StartSession({.use_terminal = false});
  }
  ~CatalogDir() {
    session::EndSession();
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }
  CatalogDir(const CatalogDir&) = delete;
  CatalogDir& operator=(const CatalogDir&) = delete;

  void Restore() {
    fs::copy_file(kPristine, catalog::kCatalogFile,
                  fs::copy_options::overwrite_existing);
  }

 private:
  fs::path saved_;
  fs::path dir_;
};

// range(0): lines in the catalog; range(1): 0 for the middle line, 1 for
// the last.
CatalogLine TargetLine(const benchmark::State& state) {
  std::int64_t lines = state.range(0);
  return static_cast<CatalogLine>(state.range(1) ? lines : lines / 2);
}

// The bytes of the catalog up to the end of the line: what a search that
// stops there reads.
std::int64_t BytesThrough(CatalogLine line) {
  std::ifstream in(std::string(kPristine), std::ios::binary);
  std::int64_t bytes = 0;
  CatalogLine lfs = 0;
  char c;
  while (lfs < line && in.get(c)) {
    ++bytes;
    if (c == '\n') ++lfs;
  }
  return bytes;
}

void BM_FindEntryLine(benchmark::State& state) {
  CatalogDir dir(state.range(0));
  const CatalogLine line = TargetLine(state);
  const std::string name = NameOf(static_cast<std::int64_t>(line));
  for (auto _ : state) {
    CatalogLine found = 0;
    runtime::RunAsProgram([&] { found = FindCatalogLine(name); });
    if (found != line) {
      state.SkipWithError("the entry was not found on its line");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          BytesThrough(line));
}

void BM_DeleteLine(benchmark::State& state) {
  CatalogDir dir(state.range(0));
  const CatalogLine line = TargetLine(state);
  const std::uintmax_t before = fs::file_size(kPristine);
  for (auto _ : state) {
    state.PauseTiming();
    dir.Restore();
    state.ResumeTiming();
    int code = runtime::RunAsProgram([&] { RemoveCatalogLine(line); });
    if (code != 0 || fs::file_size(catalog::kCatalogFile) >= before) {
      state.SkipWithError("the line was not removed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(before));
}

// Copies DESCRIPT.ION to DESCRIPT.@#! and renames that over it.
bool RewriteCatalog(std::int64_t method, std::vector<char>& buffer) {
  const std::string source_name(catalog::kCatalogFile);
  const std::string target_name(catalog::kCatalogTempFile);
  int source = open(source_name.c_str(), O_RDONLY | O_CLOEXEC);
  int target =
      open(target_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = source >= 0 && target >= 0;
  if (ok && method == 2) {
    struct stat st;
    ok = fstat(source, &st) == 0;
    off_t left = ok ? st.st_size : 0;
    while (ok && left > 0) {
      ssize_t n = copy_file_range(source, nullptr, target, nullptr,
                                  static_cast<std::size_t>(left), 0);
      ok = n > 0;
      left -= n;
    }
  } else if (ok) {
    for (;;) {
      ssize_t n = read(source, buffer.data(), buffer.size());
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      if (write(target, buffer.data(), static_cast<std::size_t>(n)) != n) {
        ok = false;
        break;
      }
    }
  }
  if (source >= 0) close(source);
  if (target >= 0) ok = close(target) == 0 && ok;
  // Method 3 takes the old catalog away before the rename, so that the
  // rename replaces nothing (ext4 then starts no write-back of the new
  // file); there is a moment without a catalog, so it is only a yardstick.
  if (ok && method == 3) ok = unlink(source_name.c_str()) == 0;
  return ok && rename(target_name.c_str(), source_name.c_str()) == 0;
}

// range(1): 0 read and write by 64 KiB, 1 by 1 MiB, 2 copy_file_range,
// 3 as 0 but the old catalog erased before the rename.
void BM_RewriteFloor(benchmark::State& state) {
  CatalogDir dir(state.range(0));
  std::vector<char> buffer(state.range(1) == 1 ? 1024 * 1024 : 64 * 1024);
  const std::uintmax_t size = fs::file_size(kPristine);
  for (auto _ : state) {
    if (!RewriteCatalog(state.range(1), buffer)) {
      state.SkipWithError("the copy failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"lines", "last"});
  for (std::int64_t lines : {1000, 10000, 100000}) {
    b->Args({lines, 0});
    b->Args({lines, 1});
  }
  b->Unit(benchmark::kMicrosecond);
  b->UseRealTime();
}

BENCHMARK(BM_FindEntryLine)->Apply(Sizes);
BENCHMARK(BM_DeleteLine)->Apply(Sizes);
BENCHMARK(BM_RewriteFloor)
    ->ArgNames({"lines", "method"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
