// A library that the tests preload into the program (LD_PRELOAD) to stand
// for a file system without leases: every fcntl(F_SETLEASE) fails with
// EINVAL, as on NFS or CIFS. With NO_LEASE_HIDE_PROC set (and not empty),
// every open of /proc or of a path below it fails with ENOENT as well, as
// where /proc is not mounted.
//
// It is built without the sanitizers, so that it loads beside a program
// built with them (ASAN_OPTIONS=verify_asan_link_order=0).

// Without the checked wrappers of _FORTIFY_SOURCE, which define open inline.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool Hidden(const char* path) {
  static const bool hide = [] {
    const char* v = std::getenv("NO_LEASE_HIDE_PROC");
    return v && *v;
  }();
  return hide && path && std::strncmp(path, "/proc", 5) == 0 && (path[5] == '\0' || path[5] == '/');
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The third argument of fcntl and open, when there is one.
void* ThirdArgument(va_list ap) { return va_arg(ap, void*); }

using Fcntl = int (*)(int, int, ...);
using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);

int Refused(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" {

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = ThirdArgument(ap);
  va_end(ap);
  if (cmd == F_SETLEASE) return Refused(EINVAL);
  static const Fcntl next = Next<Fcntl>("fcntl");
  return next(fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = ThirdArgument(ap);
  va_end(ap);
  if (cmd == F_SETLEASE) return Refused(EINVAL);
  static const Fcntl next = Next<Fcntl>("fcntl64");
  return next(fd, cmd, arg);
}

#define PENMARK_SHIM_OPEN(name)                                       \
  int name(const char* path, int flags, ...) {                        \
    va_list ap;                                                       \
    va_start(ap, flags);                                              \
    const mode_t mode = static_cast<mode_t>(va_arg(ap, unsigned));    \
    va_end(ap);                                                       \
    if (Hidden(path)) return Refused(ENOENT);                         \
    static const Open next = Next<Open>(#name);                       \
    return next(path, flags, mode);                                   \
  }
#define PENMARK_SHIM_OPENAT(name)                                     \
  int name(int dirFd, const char* path, int flags, ...) {             \
    va_list ap;                                                       \
    va_start(ap, flags);                                              \
    const mode_t mode = static_cast<mode_t>(va_arg(ap, unsigned));    \
    va_end(ap);                                                       \
    if (Hidden(path)) return Refused(ENOENT);                         \
    static const OpenAt next = Next<OpenAt>(#name);                   \
    return next(dirFd, path, flags, mode);                            \
  }

PENMARK_SHIM_OPEN(open)
PENMARK_SHIM_OPEN(open64)
PENMARK_SHIM_OPENAT(openat)
PENMARK_SHIM_OPENAT(openat64)

int __open_2(const char* path, int flags) {
  if (Hidden(path)) return Refused(ENOENT);
  static const Open next = Next<Open>("__open_2");
  return next(path, flags);
}

int __openat_2(int dirFd, const char* path, int flags) {
  if (Hidden(path)) return Refused(ENOENT);
  static const OpenAt next = Next<OpenAt>("__openat_2");
  return next(dirFd, path, flags);
}

}  // extern "C"
