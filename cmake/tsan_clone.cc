// Linked into every program of the ThreadSanitizer build (CMakeLists.txt),
// and built without the sanitizer: the child programs are started with
// clone(CLONE_VM | CLONE_VFORK), and the sanitizer's own clone takes that
// child for a fork and resets the run-time's state in the memory the child
// shares with its parent, after which it misses every hand-over between the
// parent's threads (a packaged task and its future, any lock) and reports
// them as races.  This clone goes straight to the C library's; the child
// makes only system calls until its execve, so nothing is lost to the
// sanitizer.

#include <cstdarg>

extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg,
                       ...);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  // The optional parent TID, TLS and child TID: passed on as given (the C
  // library reads them only for the flags that name them).
  va_list rest;
  va_start(rest, arg);
  void* parent_tid = va_arg(rest, void*);
  void* tls = va_arg(rest, void*);
  void* child_tid = va_arg(rest, void*);
  va_end(rest);
  return __clone(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
