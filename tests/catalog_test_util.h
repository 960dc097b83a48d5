#pragma once
// What the catalog tests share: a fresh temporary directory as the current
// directory, a platform session without a terminal, and the catalog's
// bytes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "platform/core/runtime.h"
#include "platform/session.h"
#include "platform/tty/console.h"
#include "tests/test_util.h"

class CatalogDirTest : public ::testing::Test {
 protected:
  CatalogDirTest() : chdir_(dir_.path()) {
    session::SessionOptions options;
    options.use_terminal = false;
    session::StartSession(options);
  }
  ~CatalogDirTest() override { session::EndSession(); }

  std::string Catalog() const {
    return testing_util::ReadFileBytes(dir_ /
                                       std::string(catalog::kCatalogFile));
  }
  void SetCatalog(const std::string& bytes) {
    testing_util::WriteFileBytes(dir_ / std::string(catalog::kCatalogFile),
                                 bytes);
  }
  bool Exists(const std::string& name) const {
    return testing_util::PathExists(dir_ / name);
  }

  /// Runs `body` as the program; the exit code, and the console lines it
  /// wrote in `lines`.
  int RunAsProgram(const std::function<void()>& body,
                   std::vector<std::string>* lines = nullptr) {
    std::size_t before = console::Transcript().size();
    int code = runtime::RunAsProgram(body);
    if (lines != nullptr) {
      const auto& all = console::Transcript();
      lines->assign(all.begin() + static_cast<std::ptrdiff_t>(before),
                    all.end());
    }
    return code;
  }

  testing_util::TempDir dir_;
  testing_util::ScopedChdir chdir_;
};

/// Catalog lines of many lengths, each with its CR LF and a name of its
/// own ("F1000.TXT", ...): 773-character entries, lines far longer than a
/// 2048-byte block, CR LF pairs split by a block boundary.
inline std::vector<std::string> MixedCatalogLines(int rounds = 6) {
  std::vector<std::string> lines;
  auto add = [&](std::size_t total) {  // total bytes, CR LF included
    std::string name = "F" + std::to_string(lines.size() + 1000) + ".TXT ";
    lines.push_back(name + std::string(total - name.size() - 2, 'x') + "\r\n");
  };
  add(2049);  // its CR at offset 2047, its LF at 2048
  add(2047);  // ends one byte before the next boundary
  add(2049);
  const std::size_t kLengths[] = {12, 775, 300, 5000, 2048, 13, 775, 1000};
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t n : kLengths) add(n);
  }
  return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}
