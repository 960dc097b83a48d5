// Where the time of a batch goes: the steps of ProcessFile run one by one,
// in process, over a directory of archives, each timed on its own.
//
//   batch_parts DIR UNZIP
//
// In DIR, for every *.ZIP (sorted by name):
//   scratch      making and removing the archive's extraction directory
//   exec         UNZIP with UnzipTail(NAME) run in the archiver window,
//                as ProcessFile runs it with no terminal shown (output
//                through a pipe, drawn into video memory);
// then twice, first with no DESCRIPT.ION and then over the catalog the
// first pass left, the catalog work of the batch for every archive, under
// grouped commits as the batch runs them:
//   record       RecordDizEntry(NAME, its FILE_ID.DIZ): the entry queued
//   commit       CommitCatalogIfDue after each, EndCatalogGroups at the end
// Prints one line per step: total seconds and milliseconds per archive.

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "archive/window_exec.h"
#include "catalog/catalog.h"
#include "catalog/catalog_changes.h"
#include "catalog/entry_writer.h"
#include "config/config.h"
#include "platform/core/runtime.h"
#include "platform/core/short_string.h"
#include "platform/fs/files.h"
#include "platform/proc/exec.h"
#include "platform/proc/scratch_dir.h"
#include "platform/session.h"

namespace {

// The default entry of the shipped block, as a batch of an unconfigured
// copy writes it.
const std::string kDefaultText = config::LoadedSettings().no_desc_text.str();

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

void CatalogPass(const char* label, const std::vector<std::string>& names,
                 const fs::path& kept) {
  Timer record;
  Timer commit;
  int code = runtime::RunAsProgram([&] {
    catalog::StartCatalogGroups();
    for (const std::string& name : names) {
      const std::string diz = kept.string() + "\\" + name;
      record.Add(
          [&] { (void)catalog::RecordDizEntry(name, diz, kDefaultText); });
      commit.Add([] { catalog::CommitCatalogIfDue(); });
    }
    commit.Add([] { catalog::EndCatalogGroups(); });
  });
  if (code != 0) {
    std::fprintf(stderr, "catalog work ended with code %d\n", code);
    return;
  }
  std::string prefix = std::string(label) + " ";
  Report((prefix + "record").c_str(), record, names.size());
  Report((prefix + "commit").c_str(), commit, names.size());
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
  fs::remove(std::string(catalog::kCatalogFile));
  fs::remove(std::string(catalog::kDizFile));
  std::printf("%zu archives in %s\n", names.size(), argv[1]);

  session::StartSession({.use_terminal = false});

  Timer scratch;
  Timer exec;
  const fs::path kept = "DIZKEPT";
  fs::remove_all(kept);
  fs::create_directory(kept);
  // The extraction directories are made through the batch directory's
  // descriptor, as the batch makes them.
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& name : names) {
    archive::WindowRun run;
    scratch_dir::ScratchDir dir;
    dos::Error made = dos::kOk;
    scratch.Add([&] { made = dir.Make(here); });
    if (made != dos::kOk) {
      std::fprintf(stderr, "no extraction directory: error %u\n", made);
      return 1;
    }
    files::ByteFile archive;
    if (archive.Open(name, files::Access::kRead) != dos::kOk ||
        dir.LinkToChildFd(name, exec::kPassedFd) != dos::kOk) {
      std::fprintf(stderr, "%s: cannot be handed to unzip\n", name.c_str());
      return 1;
    }
    exec.Add([&] {
      std::unique_ptr<exec::StartedChild> child = archive::PrepareForWindow(
          ShortString<255>::From(unzip),
          ShortString<255>::From(archive::UnzipTail(name)),
          archive::kArchiverLeft, archive::kArchiverTop,
          archive::kArchiverRight, archive::kArchiverBottom, run.start_error);
      if (child) run.start_error = child->Spawn(dir.Fd(), archive.Handle());
      if (run.start_error != dos::kOk) return;
      run = archive::FinishInWindow(
          *child, archive::kArchiverLeft, archive::kArchiverTop,
          archive::kArchiverRight, archive::kArchiverBottom,
          archive::kArchiverAttr);
    });
    if (run.exit_status != 0 || run.start_error != 0) {
      std::fprintf(stderr, "%s: status %u, start error %u\n", name.c_str(),
                   run.exit_status, run.start_error);
      return 1;
    }
    // Kept aside for the catalog passes, which read it where it lies.
    fs::rename(fs::path(dir.Name()) / std::string(catalog::kDizFile),
               kept / name);
    scratch.Add([&] { dir.Remove(); });
  }
  Report("scratch", scratch, names.size());
  Report("exec", exec, names.size());
  CatalogPass("empty", names, kept);
  CatalogPass("full", names, kept);
  fs::remove_all(kept);

  session::EndSession();
  fs::remove(std::string(catalog::kCatalogFile));
  return 0;
}
