#include "platform/syscalls.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text_reader.h"

std::string RunningUserName() {
  const uid_t uid = geteuid();
  std::vector<char> buf(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(uid);
}

bool IsMissingFile(int error) { return error == ENOENT || error == ENOTDIR; }

bool IsLastingFault(int error) {
  return error == kErrorLineTooLong || error == kErrorTextAfterCtrlZ || error == kErrorNotRegular;
}

std::string ErrorText(int error) {
  if (error == kErrorLineTooLong)
    return "a line is longer than " + std::to_string(kMaxMessageLine) + " bytes";
  if (error == kErrorTextAfterCtrlZ) return "text follows a Ctrl-Z";
  if (error == kErrorNotRegular) return "not a regular file";
  return std::strerror(error);
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  return OpenAtRetrying(AT_FDCWD, path, flags, mode);
}

int OpenAtRetrying(int dirFd, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(dirFd, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenUnnamedFile(int dirFd) {
#ifdef O_TMPFILE
  int fd = OpenAtRetrying(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Only a file system or kernel without O_TMPFILE takes the other way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  return OpenUnnamedFileByName(dirFd, "PENMARK.$$$");
}

int OpenUnnamedFileByName(int dirFd, const char* name) {
  int named = OpenAtRetrying(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (named < 0) return -1;
  if (unlinkat(dirFd, name, 0) != 0) {
    const int e = errno;
    close(named);
    errno = e;
    return -1;
  }
  return named;
}

int OpenScratchFile() {
  const char* tmp = getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  const int dirFd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return -1;
#ifdef O_TMPFILE
  int fd = OpenAtRetrying(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    const int e = errno;
    close(dirFd);
    errno = e;
    return fd;
  }
#endif
  // A name that no other process uses: this one's id.
  const std::string name = "penmark-scratch." + std::to_string(getpid());
  const int fd2 = OpenUnnamedFileByName(dirFd, name.c_str());
  const int e = errno;
  close(dirFd);
  errno = e;
  return fd2;
}

bool MayAccess(int dirFd, const char* name, int mode) {
  return faccessat(dirFd, name, mode, AT_EACCESS) == 0;
}

int KeepRegularFile(int fd, int* error, struct stat* st) {
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat own;
  if (!st) st = &own;
  int e = 0;
  if (fstat(fd, st) != 0)
    e = errno;
  else if (!S_ISREG(st->st_mode))
    e = kErrorNotRegular;
  if (e != 0) {
    close(fd);
    *error = e;
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t ReadSome(int fd, char* bytes, size_t size, off_t offset) {
  ssize_t n;
  do {
    n = offset < 0 ? read(fd, bytes, size) : pread(fd, bytes, size, offset);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool FlushToDisk(int fd) {
  int r;
  do {
    r = fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}
