#include "platform/fs/standard_error.h"

#include <unistd.h>

#include <string>

#include "platform/core/sys.h"

namespace standard_error {

void WriteLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  // A failure has nowhere else to be said.
  (void)sys::WriteAll(STDERR_FILENO, text.data(), text.size());
}

}  // namespace standard_error
