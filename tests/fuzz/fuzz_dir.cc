#include "tests/fuzz/fuzz_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/session.h"

namespace fuzz {

void EnterFuzzDirectory() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/notepull-fuzz-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
}

}  // namespace fuzz
