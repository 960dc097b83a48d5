#include "driver/notepull.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/extract.h"
#include "catalog/catalog.h"
#include "driver/error_report.h"
#include "driver/paths.h"
#include "driver/progress.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/session.h"
#include "screen/screen.h"
#include "setup/config.h"
#include "setup/setup_form.h"

namespace {

constexpr std::array<std::string_view, 9> kUsage = {
    "",
    "",
    "Utility to extract FILE_ID.DIZ descriptions from archive files, and",
    "use them as 4DOS description.",
    "",
    "Syntax: NOTEPULL <FileSpec>",
    "",
    "Use NOTEPULL /SETUP to change the current setup options.",
    "",
};

constexpr std::uint8_t kSearchAttr = dos::kArchive;
constexpr std::string_view kChangeDirFailed = "Error during ChangeDir/Drive";

// Driver state of the batch.
std::uint8_t StartDrive;
std::string StartDir;
std::string SearchPattern;
std::uint8_t SetupFlag;

void PaintWorkScreen() {
  for (int col = 0; col < bios::kColumns; ++col) {
    for (int row = 1; row <= 23; ++row) bios::CellAt(col, row) = {176, 0x1F};
  }
  for (int col = 0; col < bios::kColumns; ++col) {
    bios::CellAt(col, 0) = {219, 0x17};
    bios::CellAt(col, 24) = {219, 0x17};
  }
  DrawBox(1, 78, 8, 22, 0x70);
  DrawBox(15, 64, 3, 5, 0x30);
  WriteAt(20, 5, "", 0x3E);
  ShowStatus("Processing files! Please wait...");
  ShowTitle("Current File:");
}

[[noreturn]] void RunBatch(const std::string& file_spec) {
  StartDrive = GetCurrentDrive();
  StartDir = CurrentDirOf(StartDrive);

  std::uint16_t r = ChangeToDir(DirPart(file_spec));
  if (r != 0) FatalError(static_cast<std::uint8_t>(r), kChangeDirFailed);

  PaintWorkScreen();

  SearchPattern = NamePart(file_spec);
  dos::SearchRec search;
  dos::Error step = dos::FindFirst(SearchPattern, kSearchAttr, search);
  while (step == dos::kOk) {
    WriteAt(15, 1, search.name.str() + std::string(12, ' '), 0x7F);
    ShowProgress(search.Number(), search.Total());
    ProcessFile(search.name.view());
    // The batch writes no console line between files: a Ctrl-Break that
    // came meanwhile ends it here, between whole catalog steps.
    crt::CheckBreak();
    step = dos::FindNext(search);
  }

  // Not checked: without a catalog there is nothing to hide.
  dos::SetAttr(kCatalogFile, dos::kHidden);

  if (SelectDrive(StartDrive) != 0) FatalError(21, kChangeDirFailed);
  r = ChangeToDir(StartDir);
  if (r != 0) FatalError(static_cast<std::uint8_t>(r), kChangeDirFailed);

  SetVideoMode(3);
  rt::Halt(0);
}

}  // namespace

void NotepullMain() {
  DetectAdapter();
  InstallReportOnExit();

  if (platform::ParamCount() != 1) {
    for (std::string_view line : kUsage) crt::WriteLn(line);
    rt::Halt(0);
  }

  crt::ClrScr();
  if (!InDesqview()) {
    SetVideoMode(3);
    LoadScreenFont();
  }

  const std::string file_spec = platform::ParamStr(1);
  bool archivers_found =
      FileExists(PkunzipPath().view()) && FileExists(ArjPath().view());
  if (!archivers_found || UpCaseName(file_spec) == "/SETUP") {
    SetupForm(SetupFlag);
    SetVideoMode(3);
    rt::Halt(0);
  }
  RunBatch(file_spec);
}
