// The notepull executable.

#include <string>
#include <vector>

#include "driver/run_program.h"

int main(int argc, char** argv) {
  driver::ProgramRun run;
  run.args.assign(argv + 1, argv + argc);
  run.use_terminal = true;
  return driver::RunProgram(run).exit_code;
}
