/*
 * Opens, reads and writes files by path, matching names on disk without regard to letter case.
 * Functions that take a path run it through ResolvePath first, and those that read also pass the
 * descriptor through KeepRegularFile. A reader walks the unread bytes between pos and len, gets
 * more when they run out, and sets ended once no more can come. A writer gathers bytes in a string
 * and hands them on at 64 KiB, at a flush or at the close. Errors stay in the object, so a caller
 * may make many calls and look at the outcome once.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// The entry of |dir| that |name| names, by the lookup rule above, into
// |entry|. False when |dir| could not be looked at.
bool ResolveComponent(const std::string& dir, const std::string& name, std::string* entry,
                      int* error) {
  *entry = name;
  // An empty name comes from a doubled or trailing slash; it is kept, so "a//b" keeps both
  // slashes.
  if (name.empty() || name == "." || name == "..") return true;
  struct stat st;
  // lstat rather than stat: a symbolic link counts as an entry even when its target is gone.
  if (lstat((dir + name).c_str(), &st) == 0) return true;
  if (errno == ENOTDIR) return true;  // |dir| is no directory: nothing is in it
  if (errno != ENOENT) {
    *error = errno;
    return false;
  }
  // |dir| is either empty or ends in a slash; opendir fails on an empty name, so the current
  // directory is spelled out.
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) {
    if (IsMissingFile(errno)) return true;
    *error = errno;
    return false;
  }
  bool found = false;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    dirent* e = readdir(d);
    if (!e) break;
    std::string_view candidate(e->d_name);
    // Directory order is arbitrary, so the scan goes on after a match and keeps the lowest name.
    // For "readme" with "Readme" and "README" on disk, "README" wins, as 'E' (69) sorts before 'e'
    // (101).
    if (SameFolded(candidate, name) && (!found || candidate < *entry)) {
      *entry = std::string(candidate);
      found = true;
    }
  }
  // Taken before closedir, which may change errno.
  const int readError = errno;
  closedir(d);
  if (readError != 0) {
    *entry = name;
    *error = readError;
    return false;
  }
  return true;
}

// Fills |r|'s buffer when it is used up; false at the physical end or on error.
bool Refill(TextReader* r) {
  if (r->pos < r->len) return true;
  // A memory reader's buffer is the whole text, so using it up is the end.
  if (r->memory) r->ended = true;
  if (r->ended) return false;
  if (r->fd < 0) {  // never had a descriptor: no text can be told apart from this
    r->error = EBADF;
    r->ended = true;
    return false;
  }
  ssize_t n;
  do {
    n = read(r->fd, r->buf.data(), r->buf.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (n < 0) r->error = errno;
    r->ended = true;
    r->pos = r->len = 0;
    return false;
  }
  r->pos = 0;
  r->len = static_cast<size_t>(n);
  return true;
}

}  // namespace

// Works on plain byte ranges, so the locale has no say and bytes from 128 up never fold.
char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldLetter(a[i]) != FoldLetter(b[i])) return false;
  return true;
}

bool IsMissingFile(int error) { return error == ENOENT || error == ENOTDIR; }

bool IsLastingFault(int error) {
  return error == kErrorLineTooLong || error == kErrorTextAfterCtrlZ || error == kErrorNotRegular;
}

bool ResolvePath(const std::string& path, std::string* resolved, int* error) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::string out(absolute ? 1 : 0, '/');
  size_t start = absolute ? 1 : 0;
  std::string entry;
  // |start| may equal the size: "dir/" ends with an empty component. Each name is looked up in the
  // part already resolved, so with "DOCS" on disk "docs/a.txt" searches "DOCS/" for "a.txt".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!ResolveComponent(out, name, &entry, error)) return false;
    out += entry;
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  *resolved = std::move(out);
  return true;
}

bool FileExists(const std::string& path, bool* exists, int* error) {
  std::string resolved;
  if (!ResolvePath(path, &resolved, error)) return false;
  struct stat st;
  *exists = lstat(resolved.c_str(), &st) == 0;
  if (!*exists && !IsMissingFile(errno)) {
    *error = errno;
    return false;
  }
  return true;
}

int OpenRegularFile(const std::string& path, int* error) {
  std::string resolved;
  if (!ResolvePath(path, &resolved, error)) return -1;
  // Non-blocking: the open of a FIFO or a device never waits for a peer,
  // and the kind is looked at before anything is read.
  return KeepRegularFile(OpenRetrying(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK),
                         error);
}

// Looks at the open descriptor, not the path, so the file checked is the file later read. Call it
// straight after the open, while errno still holds that call's reason.
int KeepRegularFile(int fd, int* error) {
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat st;
  int e = 0;
  if (fstat(fd, &st) != 0)
    e = errno;
  else if (!S_ISREG(st.st_mode))
    e = kErrorNotRegular;
  if (e != 0) {
    close(fd);
    *error = e;
    return -1;
  }
  return fd;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string ErrorText(int errnum) {
  // The program's own codes are negative and mean nothing to strerror, so they are picked out
  // first.
  if (errnum == kErrorLineTooLong)
    return "a line is longer than " + std::to_string(kMaxMessageLine) + " bytes";
  if (errnum == kErrorTextAfterCtrlZ) return "text follows a Ctrl-Z";
  if (errnum == kErrorNotRegular) return "not a regular file";
  return std::strerror(errnum);
}

TextReader::~TextReader() { CloseTextReader(this); }

bool OpenTextReader(const std::string& path, TextReader* r, std::string* err) {
  CloseTextReader(r);
  int error = 0;
  int fd = OpenRegularFile(path, &error);
  if (fd < 0) {
    r->error = error;
    if (err) *err = ErrorText(error);
    return false;
  }
  AdoptTextReader(fd, r);
  return true;
}

void AdoptTextReader(int fd, TextReader* r) {
  // Closes the descriptor held so far, so |fd| must not be that same one.
  CloseTextReader(r);
  r->fd = fd;
  r->memory = false;
  r->buf.resize(kBufferSize);
  r->pos = r->len = 0;
  r->ended = false;
  r->error = 0;
  // Each open switches message rules off, so UseMessageRules has to be called after it.
  r->messageRules = false;
}

void MemoryTextReader(std::string_view bytes, TextReader* r) {
  CloseTextReader(r);
  // The bytes are copied; the caller's may go away afterwards.
  r->buf.assign(bytes.begin(), bytes.end());
  r->pos = 0;
  r->len = bytes.size();
  r->ended = false;
  r->error = 0;
  r->messageRules = false;
  r->memory = true;
}

void UseMessageRules(TextReader* r) { r->messageRules = true; }

namespace {

// Ends the text as a failed read would.
void FailText(TextReader* r, int error) {
  r->error = error;
  r->ended = true;
  // Needed beside |ended|: Refill looks for unread bytes first and would go on handing them out.
  r->pos = r->len = 0;
}

// Under message rules, a Ctrl-Z may only be followed by more of them (the
// padding of a DOS file); anything else would be lost by a rewrite. Either
// way the text is over afterwards.
void EndAtCtrlZ(TextReader* r) {
  // The Ctrl-Z stays unread, so every later call stops at it again.
  if (!r->messageRules) return;
  while (Refill(r)) {
    for (; r->pos < r->len; ++r->pos) {
      if (r->buf[r->pos] != kCtrlZ) {
        FailText(r, kErrorTextAfterCtrlZ);
        return;
      }
    }
  }
}

}  // namespace

// Only peeks at ordinary text. Under message rules it may run through the padding and set |error|,
// so look there after a true result.
bool TextAtEnd(TextReader* r) {
  if (!Refill(r)) return true;
  if (r->buf[r->pos] != kCtrlZ) return false;
  EndAtCtrlZ(r);
  return true;
}

// An empty line and the end of the text both give an empty |line|; ask TextAtEnd first to tell
// them apart.
void ReadTextLine(TextReader* r, std::string* line) {
  line->clear();
  const size_t max = r->messageRules ? kMaxMessageLine : kMaxLine;
  while (Refill(r)) {
    char c = r->buf[r->pos];
    if (c == kCtrlZ) {  // stays: the text is over
      EndAtCtrlZ(r);
      return;
    }
    ++r->pos;
    if (c == '\r') {
      // The LF may be the first byte of the next buffer, hence the Refill before looking.
      if (Refill(r) && r->buf[r->pos] == '\n') ++r->pos;
      return;
    }
    // Without message rules the surplus is read and dropped: a 300-byte line gives 255 bytes and
    // the next call starts at the next line. With them, byte 65536 of a line ends the text with an
    // error.
    if (line->size() < max) {
      line->push_back(c);
    } else if (r->messageRules) {
      FailText(r, kErrorLineTooLong);
      return;
    }
  }
}

bool RewindText(TextReader* r) {
  if (r->memory) {
    r->pos = 0;
    // Set again from the buffer, as FailText may have zeroed it.
    r->len = r->buf.size();
    r->ended = false;
    r->error = 0;
    return true;
  }
  if (r->fd < 0) return false;
  r->pos = r->len = 0;
  r->ended = false;
  // Fails on a descriptor that cannot seek, such as a pipe; the reader then counts as ended.
  if (lseek(r->fd, 0, SEEK_SET) != 0) {
    r->error = errno;
    r->ended = true;
    return false;
  }
  return true;
}

// Leaves |error| as it was, so the reason can still be asked for. Calling it again does nothing
// more.
void CloseTextReader(TextReader* r) {
  if (r->fd >= 0) close(r->fd);
  r->fd = -1;
  r->pos = r->len = 0;
  r->ended = true;
  r->memory = false;
}

// The result is lost here; a caller that must know whether the data was written calls
// CloseTextWriter itself.
TextWriter::~TextWriter() { CloseTextWriter(this); }

bool CreateTextWriter(const std::string& path, TextWriter* w, std::string* err) {
  CloseTextWriter(w);
  std::string resolved;
  int error = 0;
  if (!ResolvePath(path, &resolved, &error)) {
    if (err) *err = ErrorText(error);
    return false;
  }
  int fd = OpenRetrying(resolved.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = ErrorText(errno);
    return false;
  }
  AdoptTextWriter(fd, w);
  return true;
}

void AdoptTextWriter(int fd, TextWriter* w) {
  CloseTextWriter(w);
  w->fd = fd;
  w->memory = nullptr;
  w->buffer.clear();
  // Set after the close above, which marks a writer without a descriptor with EBADF.
  w->error = fd < 0 ? EBADF : 0;
}

void MemoryTextWriter(std::string* memory, TextWriter* w) {
  CloseTextWriter(w);
  w->memory = memory;
  w->error = 0;
}

void WriteText(TextWriter* w, std::string_view text) {
  if (w->error) return;
  if (w->memory) {
    w->memory->append(text);
    return;
  }
  w->buffer.append(text);
  // The buffer may pass 64 KiB by the length of the last piece; it is flushed whole.
  if (w->buffer.size() >= kBufferSize) FlushTextWriter(w);
}

void WriteTextLine(TextWriter* w, std::string_view text) {
  WriteText(w, text);
  WriteText(w, "\r\n");
}

bool FlushTextWriter(TextWriter* w) {
  if (w->memory) return true;
  if (w->error) return false;
  if (w->fd < 0) {
    w->error = EBADF;
    return false;
  }
  size_t done = 0;
  // write may take only part of the bytes, so the rest is offered again from |done|.
  while (done < w->buffer.size()) {
    ssize_t n = write(w->fd, w->buffer.data() + done, w->buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without an error would repeat for ever, so it counts as EIO.
      w->error = n < 0 ? errno : EIO;
      w->buffer.clear();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  w->buffer.clear();
  return true;
}

// The first call's result is the one that counts: after a clean close there is no descriptor left,
// and another call gives EBADF and false.
bool CloseTextWriter(TextWriter* w) {
  bool ok = true;
  if (w->fd >= 0) {
    ok = FlushTextWriter(w);
    // The close itself can report a failed write; it is recorded only when the flush went well, so
    // the first error stays.
    if (close(w->fd) != 0 && ok) {
      w->error = errno;
      ok = false;
    }
    w->fd = -1;
  } else if (!w->memory && w->error == 0) {
    w->error = EBADF;  // nothing written went anywhere
  }
  w->memory = nullptr;
  w->buffer.clear();
  return ok && w->error == 0;
}

RecordReader::~RecordReader() { CloseRecordReader(this); }

bool OpenRecordReader(const std::string& path, size_t recordSize, RecordReader* r, int* error) {
  CloseRecordReader(r);
  int fd = OpenRegularFile(path, error);
  if (fd < 0) return false;
  r->fd = fd;
  r->error = 0;
  // Must be above 0, as the buffer size is divided by it. Records of 100 bytes give room for 656
  // of them, 65600 bytes; one larger than 64 KiB still gets room for one.
  r->recordSize = recordSize;
  // A whole number of records per read.
  r->buf.resize(recordSize * (kBufferSize / recordSize + 1));
  r->pos = r->len = 0;
  r->ended = false;
  return true;
}

bool ReadRecord(RecordReader* r, unsigned char* record) {
  if (r->len - r->pos < r->recordSize) {
    if (r->ended || r->fd < 0) return false;
    // Keep a partial record and read on until the buffer is full or the file ends.
    size_t keep = r->len - r->pos;
    // memmove, as the fragment's old and new places may overlap.
    std::memmove(r->buf.data(), r->buf.data() + r->pos, keep);
    r->pos = 0;
    r->len = keep;
    while (r->len < r->buf.size()) {
      ssize_t n = read(r->fd, r->buf.data() + r->len, r->buf.size() - r->len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) r->error = errno;
        r->ended = true;
        break;
      }
      r->len += static_cast<size_t>(n);
      // One whole record is enough to go on with, even if the buffer has room left.
      if (r->len - r->pos >= r->recordSize) break;
    }
    if (r->len - r->pos < r->recordSize) return false;
  }
  std::memcpy(record, r->buf.data() + r->pos, r->recordSize);
  r->pos += r->recordSize;
  return true;
}

void CloseRecordReader(RecordReader* r) {
  if (r->fd >= 0) close(r->fd);
  r->fd = -1;
  r->pos = r->len = 0;
  r->ended = true;
}

bool ReadFilePrefix(const std::string& path, size_t max, std::string* out, int* error) {
  out->clear();
  int fd = OpenRegularFile(path, error);
  if (fd < 0) return false;
  // Takes |max| bytes of memory at once, however short the file; cut to the bytes read at the end.
  out->resize(max);
  size_t got = 0;
  while (got < max) {
    ssize_t n = read(fd, out->data() + got, max - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      close(fd);
      out->clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->resize(got);
  return true;
}
