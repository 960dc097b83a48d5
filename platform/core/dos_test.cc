#include "platform/core/dos.h"

#include <cerrno>

#include "gtest/gtest.h"

namespace {

struct ErrnoCase {
  int err;
  dos::Error file;   // FromErrno with the fallback 5
  dos::Error start;  // FromStartErrno
};

TEST(DosErrnoTest, EachErrnoHasItsFileAndStartError) {
  const ErrnoCase cases[] = {
      {0, dos::kOk, dos::kOk},
      {ENOENT, dos::kFileNotFound, dos::kFileNotFound},
      {ENOTDIR, dos::kPathNotFound, dos::kPathNotFound},
      {ENAMETOOLONG, dos::kAccessDenied, dos::kPathNotFound},
      {ELOOP, dos::kAccessDenied, dos::kPathNotFound},
      {EMFILE, dos::kTooManyOpenFiles, dos::kTooManyOpenFiles},
      {ENFILE, dos::kTooManyOpenFiles, dos::kTooManyOpenFiles},
      {EACCES, dos::kAccessDenied, dos::kAccessDenied},
      {EPERM, dos::kAccessDenied, dos::kAccessDenied},
      {EROFS, dos::kAccessDenied, dos::kAccessDenied},
      {ETXTBSY, dos::kAccessDenied, dos::kAccessDenied},
      {EISDIR, dos::kAccessDenied, dos::kAccessDenied},
      {EBADF, dos::kInvalidHandle, dos::kInvalidHandle},
      {ENOMEM, dos::kInsufficientMemory, dos::kInsufficientMemory},
      {EAGAIN, dos::kAccessDenied, dos::kInsufficientMemory},
      {E2BIG, dos::kAccessDenied, dos::kInsufficientMemory},
      {ENOEXEC, dos::kAccessDenied, dos::kInvalidFormat},
      {ELIBBAD, dos::kAccessDenied, dos::kInvalidFormat},
      {EEXIST, dos::kFileExists, dos::kFileExists},
      {ENOSPC, dos::kAccessDenied, dos::kInsufficientMemory},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(dos::FromErrno(c.err), c.file) << "errno " << c.err;
    EXPECT_EQ(dos::FromStartErrno(c.err), c.start) << "errno " << c.err;
  }
}

TEST(DosErrnoTest, AnErrnoWithoutAWordGetsTheCallersFallback) {
  EXPECT_EQ(dos::FromErrno(ENOSPC, dos::kDiskWriteError), dos::kDiskWriteError);
  EXPECT_EQ(dos::FromErrno(ENAMETOOLONG, dos::kPathNotFound),
            dos::kPathNotFound);
  EXPECT_EQ(dos::FromErrno(ENOENT, dos::kDiskWriteError), dos::kFileNotFound);
}

}  // namespace
