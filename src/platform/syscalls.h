// The system calls of the program, one helper per pattern: each goes on
// after an interruption and leaves the reason of a failure in errno (or in
// |error|), and the program's own errors beside the system's.
#ifndef PENMARK_PLATFORM_SYSCALLS_H_
#define PENMARK_PLATFORM_SYSCALLS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// Errors of the program's own, beside the errno values of the system. The
// first two are faults of a message's text, the third of a file's kind:
// trying again finds them again.
constexpr int kErrorLineTooLong = -1001;
constexpr int kErrorTextAfterCtrlZ = -1002;
constexpr int kErrorNotRegular = -1003;

// |error| says that the file is not there at all (ENOENT, ENOTDIR).
bool IsMissingFile(int error);
// |error| is one of the program's own above: the same on every try.
bool IsLastingFault(int error);
// The system's reason for |error|, as strerror gives it, or the text of one
// of the program's own errors.
std::string ErrorText(int error);

// The name of the user that the process runs as (its effective user id), or
// that id in decimal when the system knows no name for it.
std::string RunningUserName();

// open(2) and openat(2).
int OpenRetrying(const char* path, int flags, mode_t mode = 0);
int OpenAtRetrying(int dirFd, const char* name, int flags, mode_t mode = 0);

// An unnamed file, open for reading and writing, in the directory |dirFd|:
// O_TMPFILE, or where the file system has none, a file created exclusively
// as PENMARK.$$$ and removed at once. Neither the host nor a later run can
// ever take it for a message, and it vanishes with the process however it
// ends. -1 with errno on failure.
int OpenUnnamedFile(int dirFd);
// The second way: |name| in |dirFd| created exclusively and removed at once.
int OpenUnnamedFileByName(int dirFd, const char* name);
// An unnamed scratch file outside every station, for a run that changes
// nothing and may not be able to write the station: OpenUnnamedFile in
// $TMPDIR (when set and not empty) or /tmp, the second way with a name of
// its own there. -1 with errno on failure.
int OpenScratchFile();

// faccessat(2) with AT_EACCESS: the process, with its effective user and
// groups, may |mode| (R_OK, W_OK, X_OK) the entry |name| of the directory
// |dirFd|. False with errno otherwise.
bool MayAccess(int dirFd, const char* name, int mode);

// |fd| when it is an open regular file (its status in |st| when given).
// Otherwise -1 with the reason in |error|: the errno of the failed open that
// gave |fd| < 0, or kErrorNotRegular (|fd| is closed then).
int KeepRegularFile(int fd, int* error, struct stat* st = nullptr);

// Writes all of |bytes| to |fd|. False, with errno, when it refuses them.
bool WriteAll(int fd, const char* bytes, size_t size);
// Reads up to |size| bytes at |offset| (or at the file position when
// |offset| is below 0) into |bytes|; the count, 0 at the end, -1 with errno.
ssize_t ReadSome(int fd, char* bytes, size_t size, off_t offset = -1);
// fsync(2).
bool FlushToDisk(int fd);

#endif  // PENMARK_PLATFORM_SYSCALLS_H_
