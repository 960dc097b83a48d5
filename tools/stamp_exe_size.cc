// notepull-stamp FILE: writes the size of the executable FILE into its size
// stamp (config/exe_size.h), in place.  Run by the build after every link of
// notepull; the file keeps its size, so the stamp stays true.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "config/exe_size.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: notepull-stamp FILE\n");
    return 2;
  }
  std::fstream file(argv[1], std::ios::in | std::ios::out | std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "notepull-stamp: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  if (bytes.size() > UINT32_MAX) {
    std::fprintf(stderr, "notepull-stamp: %s is too large\n", argv[1]);
    return 1;
  }

  // The marker record: length byte, characters and filler, then the size.
  const char* marker = reinterpret_cast<const char*>(&config::g_exe_size_stamp);
  const std::size_t marker_size = offsetof(config::ExeSizeStamp, size);
  std::boyer_moore_horspool_searcher searcher(marker, marker + marker_size);
  auto first = std::search(bytes.begin(), bytes.end(), searcher);
  if (first == bytes.end() ||
      std::search(first + 1, bytes.end(), searcher) != bytes.end() ||
      bytes.end() - first <
          static_cast<std::ptrdiff_t>(sizeof(config::ExeSizeStamp))) {
    std::fprintf(stderr,
                 "notepull-stamp: %s does not hold the size stamp exactly "
                 "once\n",
                 argv[1]);
    return 1;
  }

  const auto size = static_cast<std::uint32_t>(bytes.size());
  char little_endian[4];
  for (int i = 0; i < 4; ++i) {
    little_endian[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  }
  file.clear();
  file.seekp((first - bytes.begin()) +
             static_cast<std::ptrdiff_t>(marker_size));
  file.write(little_endian, sizeof little_endian);
  file.flush();
  if (!file) {
    std::fprintf(stderr, "notepull-stamp: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
