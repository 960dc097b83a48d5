#include "platform/core/dos.h"

#include <cerrno>

namespace dos {

Error FromErrno(int err, Error fallback) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
    case ELOOP:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kInsufficientMemory;
    case EEXIST:
      return kFileExists;
    default:
      return fallback;
  }
}

}  // namespace dos
