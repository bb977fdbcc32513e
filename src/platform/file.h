// Open files and what the program tells of a file, in the program's own
// types: a descriptor that closes itself, a file's identity, size and times
// as 64-bit integers, user and group ids. The floors above the platform
// speak of files only through these; what a descriptor, a time or an id is
// on the system stays inside the platform.
#ifndef PENMARK_PLATFORM_FILE_H_
#define PENMARK_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using UserId = uint32_t;
using GroupId = uint32_t;

// Which file a file is: its file system and its number there.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What tells whether a file changed: which file it is, its size and the
// times of its last change of content (modified) and of anything (changed),
// in nanoseconds since 1970.
struct FileStamp {
  FileIdentity id;
  int64_t size = -1;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// What the program looks at of a file: which file it is, its kind, its
// access bits and its owners.
struct FileFacts {
  FileStamp stamp;
  bool regular = false;
  unsigned permissions = 0;     // the mode's bits 07777
  bool othersMayWrite = false;  // its group or anyone may write it
  UserId owner = 0;
  GroupId group = 0;
  uint64_t links = 1;
};

// Closes |*fd| when it is open, and marks it closed.
void CloseFile(int* fd);

// An open file descriptor that closes itself. It reads as its number (-1
// when closed), so a system call takes it as it is; it is closed by
// assigning another (FileDescriptor() when none), never by hand.
struct FileDescriptor {
  int fd = -1;
  FileDescriptor() = default;
  explicit FileDescriptor(int f) : fd(f) {}
  operator int() const { return fd; }
  FileDescriptor(FileDescriptor&& o) noexcept : fd(o.fd) { o.fd = -1; }
  FileDescriptor& operator=(FileDescriptor&& o) noexcept {
    if (this != &o) {
      CloseFile(&fd);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { CloseFile(&fd); }
};
// Hands the descriptor over to whoever closes it from now on.
inline int ReleaseFile(FileDescriptor* f) {
  const int fd = f->fd;
  f->fd = -1;
  return fd;
}

// Reads up to |size| bytes of |fd| at |offset| into |bytes|: the count, 0
// at the end, or -1 with the code in |error|.
int64_t ReadAt(int fd, char* bytes, size_t size, int64_t offset, int* error);
// Reads the file |fd| from its start (at offsets, its position untouched)
// into |out|: all of it, or its first |max| bytes. |sizeHint|, when known,
// is the size the file had when it was looked at: one read then takes it
// whole. False, with the code in |error|.
bool ReadFileBounded(int fd, size_t max, std::string* out, int* error, size_t sizeHint = 0);
// Writes all of |bytes| to |fd| (open for appending) and flushes the file
// to disk; cuts |fd| to |length| bytes and flushes it. False, with the code
// in |error|.
bool AppendFlushed(int fd, std::string_view bytes, int* error);
bool CutFlushed(int fd, int64_t length, int* error);

#endif  // PENMARK_PLATFORM_FILE_H_
