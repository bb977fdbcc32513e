#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 64 * 1024;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of |dir| that |name| names, by the lookup rule above.
std::string ResolveComponent(const std::string& dir, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return name;
  if (Exists(dir + name)) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  std::string best;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (SameFolded(entry, name) && (!found || entry < best)) {
      best = std::string(entry);
      found = true;
    }
  }
  closedir(d);
  return found ? best : name;
}

int OpenRead(const std::string& path, std::string* err) {
  int fd;
  do {
    fd = open(ResolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (err) *err = ErrorText(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    if (err) *err = ErrorText(EISDIR);
    return -1;
  }
  return fd;
}

// Fills |r|'s buffer when it is used up; false at the physical end or on error.
bool Refill(TextReader* r) {
  if (r->pos < r->len) return true;
  if (r->memory) r->ended = true;
  if (r->ended || r->fd < 0) return false;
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

char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldLetter(a[i]) != FoldLetter(b[i])) return false;
  return true;
}

std::string ResolvePath(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::string out(absolute ? 1 : 0, '/');
  size_t start = absolute ? 1 : 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    out += ResolveComponent(out, name);
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

bool PathExists(const std::string& path) { return Exists(ResolvePath(path)); }

std::string ErrorText(int errnum) {
  if (errnum == kErrorLineTooLong)
    return "a line is longer than " + std::to_string(kMaxMessageLine) + " bytes";
  if (errnum == kErrorTextAfterCtrlZ) return "text follows a Ctrl-Z";
  return std::strerror(errnum);
}

TextReader::~TextReader() { CloseTextReader(this); }

bool OpenTextReader(const std::string& path, TextReader* r, std::string* err) {
  CloseTextReader(r);
  int fd = OpenRead(path, err);
  if (fd < 0) return false;
  AdoptTextReader(fd, r);
  return true;
}

void AdoptTextReader(int fd, TextReader* r) {
  CloseTextReader(r);
  r->fd = fd;
  r->memory = false;
  r->buf.resize(kBufferSize);
  r->pos = r->len = 0;
  r->ended = false;
  r->error = 0;
  r->messageRules = false;
}

void MemoryTextReader(std::string_view bytes, TextReader* r) {
  CloseTextReader(r);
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
  r->pos = r->len = 0;
}

// Under message rules, a Ctrl-Z may only be followed by more of them (the
// padding of a DOS file); anything else would be lost by a rewrite. Either
// way the text is over afterwards.
void EndAtCtrlZ(TextReader* r) {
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

bool TextAtEnd(TextReader* r) {
  if (!Refill(r)) return true;
  if (r->buf[r->pos] != kCtrlZ) return false;
  EndAtCtrlZ(r);
  return true;
}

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
      if (Refill(r) && r->buf[r->pos] == '\n') ++r->pos;
      return;
    }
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
    r->len = r->buf.size();
    r->ended = false;
    r->error = 0;
    return true;
  }
  if (r->fd < 0) return false;
  r->pos = r->len = 0;
  r->ended = false;
  if (lseek(r->fd, 0, SEEK_SET) != 0) {
    r->error = errno;
    r->ended = true;
    return false;
  }
  return true;
}

void CloseTextReader(TextReader* r) {
  if (r->fd >= 0) close(r->fd);
  r->fd = -1;
  r->pos = r->len = 0;
  r->ended = true;
  r->memory = false;
}

TextWriter::~TextWriter() { CloseTextWriter(this); }

bool CreateTextWriter(const std::string& path, TextWriter* w, std::string* err) {
  CloseTextWriter(w);
  int fd;
  do {
    fd = open(ResolvePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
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
  w->error = 0;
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
  while (done < w->buffer.size()) {
    ssize_t n = write(w->fd, w->buffer.data() + done, w->buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      w->error = n < 0 ? errno : EIO;
      w->buffer.clear();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  w->buffer.clear();
  return true;
}

bool CloseTextWriter(TextWriter* w) {
  bool ok = true;
  if (w->fd >= 0) {
    ok = FlushTextWriter(w);
    if (close(w->fd) != 0 && ok) {
      w->error = errno;
      ok = false;
    }
    w->fd = -1;
  }
  w->memory = nullptr;
  w->buffer.clear();
  return ok && w->error == 0;
}

RecordReader::~RecordReader() { CloseRecordReader(this); }

bool OpenRecordReader(const std::string& path, size_t recordSize, RecordReader* r,
                      std::string* err) {
  CloseRecordReader(r);
  int fd = OpenRead(path, err);
  if (fd < 0) return false;
  r->fd = fd;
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
    std::memmove(r->buf.data(), r->buf.data() + r->pos, keep);
    r->pos = 0;
    r->len = keep;
    while (r->len < r->buf.size()) {
      ssize_t n = read(r->fd, r->buf.data() + r->len, r->buf.size() - r->len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        r->ended = true;
        break;
      }
      r->len += static_cast<size_t>(n);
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

bool ReadFilePrefix(const std::string& path, size_t max, std::string* out, std::string* err) {
  out->clear();
  int fd = OpenRead(path, err);
  if (fd < 0) return false;
  out->resize(max);
  size_t got = 0;
  while (got < max) {
    ssize_t n = read(fd, out->data() + got, max - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->resize(got);
  return true;
}
