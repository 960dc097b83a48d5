#include "platform/self.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dirs.h"

namespace dos {

bool IsBusyExecutable(std::string_view name) {
  HostPath host = ResolvePath(name);
  if (host.error != kOk) return false;
  struct stat st;
  if (stat(host.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & S_IWUSR) == 0) {
    return false;
  }
  int fd = open(host.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == ETXTBSY;
}

}  // namespace dos
