#include "platform/core/dos.h"

#include <cerrno>

namespace dos {
namespace {

// Where a file call's errno has no DOS word, the caller's fallback.
constexpr Error kNoWord = 0xFFFF;

struct ErrnoRow {
  int err;
  Error file;   // of a file or directory call
  Error start;  // of starting a program
};

// The one errno table of the platform.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, kFileNotFound, kFileNotFound},
    {ENOTDIR, kPathNotFound, kPathNotFound},
    {ENAMETOOLONG, kNoWord, kPathNotFound},
    {ELOOP, kAccessDenied, kPathNotFound},
    {EMFILE, kTooManyOpenFiles, kTooManyOpenFiles},
    {ENFILE, kTooManyOpenFiles, kTooManyOpenFiles},
    {EACCES, kAccessDenied, kAccessDenied},
    {EPERM, kAccessDenied, kAccessDenied},
    {EROFS, kAccessDenied, kAccessDenied},
    {ETXTBSY, kAccessDenied, kAccessDenied},
    {EISDIR, kAccessDenied, kAccessDenied},
    {EBADF, kInvalidHandle, kInvalidHandle},
    {ENOMEM, kInsufficientMemory, kInsufficientMemory},
    {EAGAIN, kNoWord, kInsufficientMemory},
    {E2BIG, kNoWord, kInsufficientMemory},
    {ENOEXEC, kNoWord, kInvalidFormat},
    {ELIBBAD, kNoWord, kInvalidFormat},
    {EEXIST, kFileExists, kFileExists},
};

const ErrnoRow* RowOf(int err) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.err == err) return &row;
  }
  return nullptr;
}

}  // namespace

Error FromErrno(int err, Error fallback) {
  if (err == 0) return kOk;
  const ErrnoRow* row = RowOf(err);
  return row != nullptr && row->file != kNoWord ? row->file : fallback;
}

Error FromStartErrno(int err) {
  if (err == 0) return kOk;
  const ErrnoRow* row = RowOf(err);
  return row != nullptr ? row->start : kInsufficientMemory;
}

}  // namespace dos
