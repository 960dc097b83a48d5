// Where the time of a batch goes: the steps of ProcessFile run one by one,
// in process, over a directory of archives, each timed on its own.
//
//   batch_parts DIR UNZIP
//
// In DIR, for every *.ZIP (sorted by name):
//   exec         ExecInWindow(UNZIP, "-C -o NAME FILE_ID.DIZ") in the
//                archiver window, as ProcessFile runs it with no terminal
//                shown (output through a pipe, drawn into video memory);
// then twice, first with no DESCRIPT.ION and then over the catalog the
// first pass left, the catalog work of ProcessDiz for every archive, with
// its FILE_ID.DIZ put back in place untimed:
//   find         FindCatalogLine(NAME)
//   remove       RemoveCatalogLine of the line found (none when 0)
//   append       AppendDizEntry and the erase of FILE_ID.DIZ
// and on its own:
//   temp-create  creating, closing and erasing DESCRIPT.@#!, the
//                temporary file of every line removal, N times.
// Prints one line per step: total seconds and milliseconds per archive.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "archive/window_exec.h"
#include "catalog/catalog.h"
#include "catalog/entry_writer.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/session.h"
#include "platform/short_string.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Timer {
 public:
  template <typename Body>
  void Add(Body&& body) {
    Clock::time_point start = Clock::now();
    body();
    total_ += Clock::now() - start;
  }
  double Seconds() const {
    return std::chrono::duration<double>(total_).count();
  }

 private:
  Clock::duration total_{};
};

void Report(const char* step, const Timer& timer, std::size_t files) {
  std::printf("%-22s %10.3f s %10.4f ms/file\n", step, timer.Seconds(),
              timer.Seconds() * 1000 / static_cast<double>(files));
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void CatalogPass(const char* label, const std::vector<std::string>& names,
                 const std::vector<std::string>& dizzes) {
  Timer find;
  Timer remove;
  Timer append;
  for (std::size_t i = 0; i < names.size(); ++i) {
    WriteAll(std::string(kDizFile), dizzes[i]);
    const std::string& name = names[i];
    int code = runtime::RunAsProgram([&] {
      files::TextFile diz;
      files::TextFile::ReadOptions options{
          .open = {.links = files::Links::kNever}, .lf_ends_line = true};
      runtime::Check(diz.Reset(kDizFile, options));
      CatalogLine line = 0;
      find.Add([&] { line = FindCatalogLine(name); });
      remove.Add([&] {
        if (line != 0) RemoveCatalogLine(line);
      });
      append.Add([&] {
        AppendDizEntry(diz, name);
        runtime::Check(diz.Close());
        runtime::Check(file_ops::Erase(kDizFile));
      });
    });
    if (code != 0) {
      std::fprintf(stderr, "catalog work on %s ended with code %d\n",
                   name.c_str(), code);
      return;
    }
  }
  std::string prefix = std::string(label) + " ";
  Report((prefix + "find").c_str(), find, names.size());
  Report((prefix + "remove").c_str(), remove, names.size());
  Report((prefix + "append").c_str(), append, names.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: batch_parts DIR UNZIP\n");
    return 2;
  }
  fs::current_path(argv[1]);
  const std::string unzip = argv[2];
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ZIP") == 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  fs::remove(std::string(kCatalogFile));
  fs::remove(std::string(kDizFile));
  std::printf("%zu archives in %s\n", names.size(), argv[1]);

  session::StartSession({.use_terminal = false});

  Timer exec;
  const fs::path kept = "diz.tmp";
  fs::remove_all(kept);
  fs::create_directory(kept);
  for (const std::string& name : names) {
    std::uint16_t status = 0;
    std::uint16_t start_error = 0;
    exec.Add([&] {
      ExecInWindow(ShortString<255>::From(unzip),
                   ShortString<255>::From("-C -o " + name + " FILE_ID.DIZ"),
                   kArchiverLeft, kArchiverTop, kArchiverRight, kArchiverBottom,
                   kArchiverAttr, status, start_error);
    });
    if (status != 0 || start_error != 0) {
      std::fprintf(stderr, "%s: status %u, start error %u\n", name.c_str(),
                   status, start_error);
      return 1;
    }
    // Kept aside as a file: held in memory, the texts would make every
    // later fork dearer.
    fs::rename(std::string(kDizFile), kept / name);
  }
  Report("exec", exec, names.size());
  std::vector<std::string> dizzes;
  for (const std::string& name : names) {
    dizzes.push_back(ReadAll(kept / name));
  }
  fs::remove_all(kept);

  CatalogPass("empty", names, dizzes);
  CatalogPass("full", names, dizzes);

  Timer temp;
  for (std::size_t i = 0; i < names.size(); ++i) {
    temp.Add([] {
      runtime::RunAsProgram([] {
        files::ByteFile file;
        runtime::Check(file.Create(kCatalogTempFile));
        runtime::Check(file.Close());
        runtime::Check(file_ops::Erase(kCatalogTempFile));
      });
    });
  }
  Report("temp-create", temp, names.size());

  session::EndSession();
  fs::remove(std::string(kCatalogFile));
  return 0;
}
