// Peak memory and time of replacing one entry in catalogs of growing size.
//
//   catalog_memory [SIZE ...]      sizes in bytes (default 10240 10485760)
//
// For each size it writes a DESCRIPT.ION of that size (default entries and
// 773-character DIZ entries) in a fresh temporary directory, with the
// entry to replace on line 2, so that the rewrite copies the whole file.
// Then it resets the peak resident size (/proc/self/clear_refs), replaces
// the entry once with ReplaceWithDefaultEntry and once with ProcessDiz, and
// prints the peak (VmHWM) and the time of each.  The peak must not grow
// with the catalog's size.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/entry_writer.h"
#include "config/config.h"
#include "platform/core/runtime.h"
#include "platform/session.h"

namespace {

// The default entry of the shipped block, as a batch of an unconfigured
// copy writes it.
const std::string kDefaultText = config::LoadedSettings().no_desc_text.str();

// The peak resident set size of this process, in KiB.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void WriteCatalog(const std::string& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string kTarget = "TARGET.ZIP old entry\r\n";
  std::uint64_t written = 0;
  for (std::uint64_t n = 0; written < size; ++n) {
    std::string line = "F" + std::to_string(n) + ".ZIP ";
    if (n % 10 == 3) {
      line += std::string(40 * 19, '\xff');  // a 773-byte DIZ entry or so
    } else {
      line += "<No Description Found>                  ";
    }
    line += "\r\n";
    out << line;
    written += line.size();
    if (n == 0) {
      out << kTarget;
      written += kTarget.size();
    }
  }
}

double TimedMs(const std::function<void()>& body) {
  auto start = std::chrono::steady_clock::now();
  int code = runtime::RunAsProgram(body);
  auto end = std::chrono::steady_clock::now();
  if (code != 0) std::fprintf(stderr, "exit code %d\n", code);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) {
    sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  if (sizes.empty()) sizes = {10 * 1024, 10 * 1024 * 1024};

  session::SessionOptions options;
  options.use_terminal = false;
  std::printf("%12s %14s %14s %14s %14s\n", "catalog", "peak before",
              "peak no-desc", "peak diz", "ms no-desc/diz");
  for (std::uint64_t size : sizes) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("catalog-bench-" + std::to_string(size));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    WriteCatalog("DESCRIPT.ION", size);
    std::uint64_t actual = std::filesystem::file_size("DESCRIPT.ION");

    session::StartSession(options);
    ResetPeak();
    long before = PeakKib();
    double ms_default = TimedMs(
        [&] { catalog::ReplaceWithDefaultEntry("TARGET.ZIP", kDefaultText); });
    long after_default = PeakKib();

    // Put the entry back on line 2, then replace it from a FILE_ID.DIZ.
    WriteCatalog("DESCRIPT.ION", size);
    std::ofstream("FILE_ID.DIZ", std::ios::binary)
        << "Benchmark archive\r\nsecond line\r\n";
    ResetPeak();
    double ms_diz =
        TimedMs([&] { catalog::ProcessDiz("TARGET.ZIP", kDefaultText); });
    long after_diz = PeakKib();
    session::EndSession();

    std::printf("%12llu %11ld KiB %11ld KiB %11ld KiB %7.1f/%.1f\n",
                static_cast<unsigned long long>(actual), before, after_default,
                after_diz, ms_default, ms_diz);
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(dir);
  }
  return 0;
}
