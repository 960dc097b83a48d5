#include "driver/run_program.h"

#include "config/config.h"
#include "driver/notepull.h"
#include "driver/progress.h"
#include "platform/core/runtime.h"
#include "platform/fs/drives.h"
#include "platform/fs/workdir.h"
#include "platform/tty/console.h"

namespace driver {

ProgramResult RunProgram(const ProgramRun& run) {
  workdir::WorkingDirectoryGuard guard(run.working_dir);
  session::StartSession({.args = run.args,
                         .keys = run.keys,
                         .use_terminal = run.use_terminal,
                         .program_path = run.program_path,
                         .on_mode_set = run.on_mode_set,
                         .on_keys_used_up = run.on_keys_used_up});
  SetProgressObserver(run.on_progress);
  for (const auto& [letter, root] : run.drives) drives::MapDrive(letter, root);
  ProgramResult result;
  // Read once, before the program starts: the batch and the form are
  // handed them, and nothing reads them again.
  const config::Settings settings =
      run.settings.value_or(config::LoadedSettings());
  result.exit_code =
      runtime::RunAsProgram([&settings] { NotepullMain(settings); });
  result.console_lines = console::Transcript();
  session::EndSession();
  return result;
}

}  // namespace driver
