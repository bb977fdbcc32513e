#include "platform/record_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/directory.h"
#include "platform/syscalls.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

void Adopt(int fd, size_t recordSize, RecordReader* r) {
  r->fd = fd;
  r->error = 0;
  r->recordSize = recordSize;
  // A whole number of records per read.
  r->buf.resize(recordSize * (kBufferSize / recordSize + 1));
  r->pos = r->len = 0;
  r->ended = false;
  r->offset = 0;
}

// Fills the buffer behind what is left of it, until it holds a whole record
// or the file ends.
void Fill(RecordReader* r) {
  if (r->ended || r->fd < 0) return;
  // Keep a partial record and read on until the buffer is full or the file ends.
  const size_t keep = r->len - r->pos;
  std::memmove(r->buf.data(), r->buf.data() + r->pos, keep);
  r->pos = 0;
  r->len = keep;
  while (r->len < r->buf.size()) {
    ssize_t n = ReadSome(r->fd, reinterpret_cast<char*>(r->buf.data() + r->len),
                         r->buf.size() - r->len);
    if (n <= 0) {
      if (n < 0) r->error = errno;
      r->ended = true;
      break;
    }
    r->len += static_cast<size_t>(n);
    r->offset += static_cast<uint64_t>(n);
    if (r->len - r->pos >= r->recordSize) break;
  }
}

}  // namespace

RecordReader::~RecordReader() { CloseRecordReader(this); }

bool OpenRecordReader(const DirHandle& dir, std::string_view name, size_t recordSize,
                      RecordReader* r, int* error) {
  CloseRecordReader(r);
  FileFacts facts;
  FileDescriptor file;
  if (!OpenRegularIn(dir, name, &file, error, &r->entry, &facts)) return false;
  Adopt(ReleaseFile(&file), recordSize, r);
  r->stamp = facts.stamp;
  return true;
}

bool OpenRecordReader(const std::string& path, size_t recordSize, RecordReader* r, int* error) {
  CloseRecordReader(r);
  FileDescriptor file;
  if (!OpenRegularFile(path, &file, error)) return false;
  Adopt(ReleaseFile(&file), recordSize, r);
  return true;
}

const unsigned char* NextRecord(RecordReader* r) {
  if (r->len - r->pos < r->recordSize) {
    Fill(r);
    if (r->len - r->pos < r->recordSize) return nullptr;
  }
  const unsigned char* record = r->buf.data() + r->pos;
  r->pos += r->recordSize;
  return record;
}

bool ReadRecord(RecordReader* r, unsigned char* record) {
  const unsigned char* next = NextRecord(r);
  if (!next) return false;
  std::memcpy(record, next, r->recordSize);
  return true;
}

namespace {

// Where the last record handed out starts in the file.
uint64_t LastRecordOffset(const RecordReader& r) {
  return r.offset - (r.len - r.pos) - r.recordSize;
}

}  // namespace

bool NoRecordAfter(RecordReader* r) {
  if (r->len - r->pos >= r->recordSize) return false;
  struct stat st;
  if (r->fd < 0 || !StatOpenFile(r->fd, &st)) return true;
  const uint64_t next = LastRecordOffset(*r) + 2 * r->recordSize;
  return static_cast<uint64_t>(st.st_size) < next;
}

bool RereadLastRecord(RecordReader* r, bool* gone) {
  *gone = false;
  if (r->pos < r->recordSize || r->fd < 0) return false;
  const uint64_t start = LastRecordOffset(*r);
  unsigned char* record = r->buf.data() + r->pos - r->recordSize;
  const ssize_t n = ReadSome(r->fd, reinterpret_cast<char*>(record), r->recordSize,
                             static_cast<off_t>(start));
  if (n < 0) {
    r->error = errno;
    return false;
  }
  *gone = static_cast<size_t>(n) < r->recordSize;
  return !*gone;
}

void ResumeRecordReader(RecordReader* r) {
  if (r->fd >= 0 && r->error == 0) r->ended = false;
}

void CloseRecordReader(RecordReader* r) {
  if (r->fd >= 0) close(r->fd);
  r->fd = -1;
  r->pos = r->len = 0;
  r->ended = true;
}
